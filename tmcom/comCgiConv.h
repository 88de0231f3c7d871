#pragma once
// The CGI library in one include: request input, response output and headers, templates,
// escaping, character-code conversion, and files and locks. Each concern has its own header;
// include this one where several are needed.
#include "tmcom/comCgiCode.h"
#include "tmcom/comCgiEscape.h"
#include "tmcom/comCgiFile.h"
#include "tmcom/comCgiInput.h"
#include "tmcom/comCgiOutput.h"
#include "tmcom/comCgiTemplate.h"
