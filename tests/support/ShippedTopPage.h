#pragma once
// The Flash client's top page as krwmlflash.exe renders the shipped "ja" template
// (dist/krwmlpage/ja/krwmlflashtop.html) with the default values, for tests that compare whole
// responses.
#include <string>

namespace testsupport {

// The page body: the template with servertype WIN, docroot /krwmlroot/, the default title and
// the language ja put in its markers, and the hidden inputs of the three values given their
// VALUE attribute as the template engine adds it.
std::string ShippedTopPageBody();

}  // namespace testsupport
