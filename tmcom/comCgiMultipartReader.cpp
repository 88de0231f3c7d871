#include "tmcom/comCgiMultipartReader.h"

#include <cstring>

#include "tmcom/comCgiInputBuilder.h"
#include "tmcom/comCgiRequest.h"

CgiMultipartReader::CgiMultipartReader(int64_t contentLength, bool macMsie)
    : announced_(contentLength), macMsie_(macMsie) {
    line_[0] = '\0';
}

int CgiMultipartReader::Refill() {
    if (readSoFar_ >= announced_) return 0;
    int64_t left = announced_ - readSoFar_;
    size_t want =
        left < static_cast<int64_t>(kBufferSize) ? static_cast<size_t>(left) : kBufferSize;
    ssize_t got = CgiReadStdin(storage_ + kLineMax, want);
    if (got < 0) return -1;
    if (got == 0) return 0;
    position_ = kLineMax;
    filled_ = kLineMax + static_cast<size_t>(got);
    readSoFar_ += got;
    return 1;
}

void CgiMultipartReader::Unread(size_t count) {
    // Either the line lies whole in the current fill, or it straddled a refill and the read
    // area starts kLineMax bytes in: both leave room for `count` <= kLineMax bytes.
    position_ -= count;
    std::memmove(storage_ + position_, line_ + lineLength_ - count, count);
    lineLength_ -= count;
    line_[lineLength_] = '\0';
}

int32_t CgiMultipartReader::ReadLine() {
    lineLength_ = 0;
    bool ended = false;
    while (!ended) {
        if (position_ == filled_) {
            int refilled = Refill();
            if (refilled < 0) return -1;
            if (refilled == 0) break;
        }
        const char* start = storage_ + position_;
        size_t available = filled_ - position_;
        size_t room = kLineMax - lineLength_;
        size_t take = available < room ? available : room;
        // Only LF after CR ends a line; a bare LF is content (binary uploads hold many).
        size_t scan = 0;
        while (scan < take) {
            const void* found = std::memchr(start + scan, '\n', take - scan);
            if (found == nullptr) break;
            size_t at = static_cast<size_t>(static_cast<const char*>(found) - start);
            bool afterCr = at > 0 ? start[at - 1] == '\r'
                                  : (lineLength_ > 0 && line_[lineLength_ - 1] == '\r');
            if (afterCr) {
                take = at + 1;
                ended = true;
                break;
            }
            scan = at + 1;
        }
        std::memcpy(line_ + lineLength_, start, take);
        lineLength_ += take;
        position_ += take;
        if (!ended && lineLength_ == kLineMax) {
            // Leave a final CR for the next piece so that it meets its LF.
            if (line_[kLineMax - 1] == '\r') Unread(1);
            break;
        }
    }
    line_[lineLength_] = '\0';
    if (lineLength_ == 0) return 0;

    size_t b = boundary_.size();
    if (macMsie_ && b > 0 && lineLength_ > b && LineStartsWith(boundary_) && line_[b] != '\r' &&
        line_[b] != '-') {
        Unread(lineLength_ - b - 1);
        lineLength_ = b;
        line_[b] = '\0';
    }
    return static_cast<int32_t>(lineLength_);
}

bool CgiMultipartReader::LineStartsWith(const std::string& boundary) const {
    return lineLength_ >= boundary.size() &&
           std::memcmp(line_, boundary.data(), boundary.size()) == 0;
}
