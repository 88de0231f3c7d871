#pragma once
// Internal to the multipart parser: reads the body from standard input line by line through
// one fixed buffer, never past CONTENT_LENGTH bytes. Not part of the library's interface.
#include <cstddef>
#include <cstdint>
#include <string>

class CgiMultipartReader {
public:
    // Bytes taken from standard input per read.
    static constexpr size_t kBufferSize = 10240;
    // Longest line handed out; a longer line comes in pieces of this size.
    static constexpr size_t kLineMax = 1023;

    // `contentLength` bytes of body are read at most. `macMsie` turns on the boundary-line
    // repair for MSIE on a Macintosh (see SetBoundary).
    CgiMultipartReader(int64_t contentLength, bool macMsie);

    // Reads the next line into Line(): up to and including a CR LF pair, or kLineMax bytes
    // (a CR that would end such a piece is left for the next line, so CR LF never splits).
    // Returns the line's length, 0 at the end of the body, -1 on a read error. Blocks on
    // standard input.
    int32_t ReadLine();

    const char* Line() const { return line_; }
    size_t LineLength() const { return lineLength_; }

    // True when the current line begins with `boundary`.
    bool LineStartsWith(const std::string& boundary) const;

    // Sets the boundary for the MSIE-on-Mac repair: such browsers may glue the next byte
    // onto a boundary line, so a line that begins with the boundary and continues with
    // anything but CR or "-" is cut to the boundary, one byte is dropped and the rest is
    // read again as the next line.
    void SetBoundary(const std::string& boundary) { boundary_ = boundary; }

private:
    // Refills the buffer: 1 when bytes arrived, 0 at the end of the body, -1 on an error.
    int Refill();
    // Puts the last `count` bytes of the line back in front of the unread bytes.
    void Unread(size_t count);

    // kLineMax bytes of room before the read area, so the bytes of a line that straddled a
    // refill can always be put back.
    char storage_[kLineMax + kBufferSize];
    size_t position_ = kLineMax;
    size_t filled_ = kLineMax;
    int64_t announced_;
    int64_t readSoFar_ = 0;
    bool macMsie_;
    std::string boundary_;
    char line_[kLineMax + 1];
    size_t lineLength_ = 0;
};
