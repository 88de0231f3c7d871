// multipart/form-data bodies: real client captures, hand-made variants and malformed ones.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cmsapp/CMSResult.h"
#include "tests/support/CgiRequest.h"
#include "tests/support/FormBody.h"
#include "tests/support/TempDir.h"
#include "tmcom/comCgiInput.h"

using testsupport::CountEntries;
using testsupport::FileExists;
using testsupport::FormPart;
using testsupport::MultipartBody;
using testsupport::ReadFileOrEmpty;
using testsupport::ScopedEnv;
using testsupport::ScopedStdin;
using testsupport::TempDir;

namespace {

// One parsed entry, with the content of its upload read before the lists are released.
struct Entry {
    std::string name;
    std::string value;
    std::optional<std::string> fileName;
    std::optional<std::string> contentType;
    std::string upload;  // content of the temporary file for an upload
};

struct Parsed {
    int32_t result = 0;
    std::vector<Entry> entries;
    std::vector<std::string> uploadPaths;
};

std::optional<std::string> Optional(const char* text) {
    return text ? std::optional<std::string>(text) : std::nullopt;
}

std::string Fixture(const std::string& name) {
    return ReadFileOrEmpty(std::string(KRWML_SOURCE_DIR) + "/tests/data/input/" + name);
}

// Posts `body` as multipart with `contentType` and parses it into `dir`, then releases the
// lists (which deletes the uploads).
Parsed Post(const std::string& body, const std::string& contentType, const TempDir& dir,
            std::optional<std::string> contentLength = std::nullopt) {
    ScopedEnv env{{"REQUEST_METHOD", "POST"},
                  {"CONTENT_TYPE", contentType},
                  {"CONTENT_LENGTH", contentLength.value_or(std::to_string(body.size()))}};
    ScopedStdin in(body);
    char** names = nullptr;
    char** values = nullptr;
    char** fileNames = nullptr;
    char** types = nullptr;
    Parsed parsed;
    parsed.result = CgiGetInput(&names, &values, &fileNames, &types, (dir.path() + "/").c_str());
    for (int32_t i = 0; i < parsed.result; ++i) {
        Entry entry{names[i], values[i], Optional(fileNames[i]), Optional(types[i]), ""};
        if (entry.fileName) {
            entry.upload = ReadFileOrEmpty(entry.value);
            parsed.uploadPaths.push_back(entry.value);
        }
        parsed.entries.push_back(entry);
    }
    if (parsed.result <= 0) {
        EXPECT_EQ(names, nullptr);
        EXPECT_EQ(fileNames, nullptr);
    }
    CgiFreeInput(parsed.result, names, values, fileNames, types);
    return parsed;
}

const std::string kType = "multipart/form-data; boundary=XyZ";

TEST(InputMultipart, CurlTextFieldBinaryFileAndEmptyFile) {
    TempDir dir;
    std::string type = Fixture("curl-three-parts.type");
    type.pop_back();  // the line feed of the .type file
    Parsed parsed = Post(Fixture("curl-three-parts.body"), type, dir);
    ASSERT_EQ(parsed.result, 3);
    const std::string pid = std::to_string(::getpid());

    EXPECT_EQ(parsed.entries[0].name, "comment");
    EXPECT_EQ(parsed.entries[0].value, "こんにちは world");
    EXPECT_FALSE(parsed.entries[0].fileName);
    EXPECT_FALSE(parsed.entries[0].contentType);

    EXPECT_EQ(parsed.entries[1].name, "upload");
    EXPECT_EQ(parsed.entries[1].value, dir.path() + "/tmp2." + pid);
    EXPECT_EQ(parsed.entries[1].fileName, "curl-upload.bin");
    EXPECT_EQ(parsed.entries[1].contentType, "application/octet-stream");
    // Byte for byte, its leading empty line and its trailing CR LF included.
    EXPECT_EQ(parsed.entries[1].upload, Fixture("curl-upload.bin"));

    EXPECT_EQ(parsed.entries[2].name, "empty");
    EXPECT_EQ(parsed.entries[2].value, dir.path() + "/tmp3." + pid);
    EXPECT_EQ(parsed.entries[2].fileName, "empty.txt");
    EXPECT_EQ(parsed.entries[2].contentType, "text/plain");
    EXPECT_EQ(parsed.entries[2].upload, "");

    // Releasing the lists removed both temporary copies.
    EXPECT_EQ(CountEntries(dir.path()), 0);
}

TEST(InputMultipart, BodyTricklingThroughAPipe) {
    // A web server hands the body on through a pipe in pieces of any size: lines and CR LF
    // pairs then straddle reads that return less than the buffer.
    TempDir dir;
    std::string type = Fixture("curl-three-parts.type");
    type.pop_back();
    const std::string body = Fixture("curl-three-parts.body");
    ScopedEnv env{{"REQUEST_METHOD", "POST"},
                  {"CONTENT_TYPE", type},
                  {"CONTENT_LENGTH", std::to_string(body.size())}};
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ScopedStdin in = ScopedStdin::FromDescriptor(fds[0]);
    std::thread writer([&body, fd = fds[1]] {
        for (size_t at = 0; at < body.size(); at += 777) {
            size_t size = std::min<size_t>(777, body.size() - at);
            if (::write(fd, body.data() + at, size) != static_cast<ssize_t>(size)) break;
            std::this_thread::yield();
        }
        ::close(fd);
    });
    char** names = nullptr;
    char** values = nullptr;
    char** fileNames = nullptr;
    char** types = nullptr;
    int32_t n = CgiGetInput(&names, &values, &fileNames, &types, (dir.path() + "/").c_str());
    writer.join();
    ASSERT_EQ(n, 3);
    EXPECT_EQ(ReadFileOrEmpty(values[1]), Fixture("curl-upload.bin"));
    CgiFreeInput(n, names, values, fileNames, types);
}

TEST(InputMultipart, ChromiumFormPost) {
    TempDir dir;
    std::string type = Fixture("chromium-form.type");
    type.pop_back();
    Parsed parsed = Post(Fixture("chromium-form.body"), type, dir);
    ASSERT_EQ(parsed.result, 5);
    struct Want {
        const char* name;
        const char* value;
    };
    const Want want[] = {
        {"pg", "flashtop"},
        {"title", "予定　表"},
        {"memo", "first line\r\nsecond line"},  // leading empty line dropped, end trimmed
        {"attach", ""},                          // file field left empty: a text entry
        {"blank", ""},                           // only ideographic spaces
    };
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(want[i].name);
        EXPECT_EQ(parsed.entries[i].name, want[i].name);
        EXPECT_EQ(parsed.entries[i].value, want[i].value);
        EXPECT_FALSE(parsed.entries[i].fileName);
    }
    EXPECT_EQ(CountEntries(dir.path()), 0);  // no temporary file was ever made
}

TEST(InputMultipart, HttpClientLibraryPartHeaders) {
    // Every part carries a charset Content-Type line and a Content-Transfer-Encoding line.
    TempDir dir;
    std::string type = Fixture("httpmime-strict.type");
    type.pop_back();
    Parsed parsed = Post(Fixture("httpmime-strict.body"), type, dir);
    ASSERT_EQ(parsed.result, 3);
    EXPECT_EQ(parsed.entries[0].name, "comment");
    EXPECT_EQ(parsed.entries[0].value, "こんにちは world");
    EXPECT_FALSE(parsed.entries[0].contentType);
    EXPECT_EQ(parsed.entries[1].name, "lang");
    EXPECT_EQ(parsed.entries[1].value, "ja");
    EXPECT_EQ(parsed.entries[2].name, "upload");
    EXPECT_EQ(parsed.entries[2].fileName, "note.txt");
    EXPECT_EQ(parsed.entries[2].contentType, "text/plain");
    EXPECT_EQ(parsed.entries[2].upload, Fixture("httpmime-note.txt"));
    EXPECT_EQ(CountEntries(dir.path()), 0);
}

TEST(InputMultipart, PartHeaderLinesRunToTheEmptyLine) {
    struct Case {
        const char* what;
        std::string headers;  // the lines after the Content-Disposition line, empty line included
        std::optional<std::string> contentType;
    };
    const std::string disposition =
        "Content-Disposition: form-data; name=\"f\"; filename=\"a.txt\"\r\n";
    const Case cases[] = {
        {"Content-Type after another field",
         "Content-Transfer-Encoding: binary\r\nContent-Type: image/png\r\n\r\n", "image/png"},
        {"field names in any case, parameters left out",
         "content-type:text/html;charset=utf-8\r\nX-Note: a\r\n\r\n", "text/html"},
        {"no Content-Type", "Content-Transfer-Encoding: binary\r\n\r\n", std::nullopt},
        {"a long field line ending in CR LF is no empty line",
         "X-Long: " + std::string(2000, 'x') + "\r\nContent-Type: a/b\r\n\r\n", "a/b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        Parsed parsed = Post("--XyZ\r\n" + disposition + c.headers + "\r\nline\r\n--XyZ--\r\n",
                             kType, dir);
        ASSERT_EQ(parsed.result, 1);
        EXPECT_EQ(parsed.entries[0].contentType, c.contentType);
        EXPECT_EQ(parsed.entries[0].upload, "\r\nline");
    }
}

TEST(InputMultipart, FileContentSurvivesLineAndBufferEdges) {
    // Contents whose CR LF pairs fall on the 1023-byte line limit and across the 10240-byte
    // reads; every byte must come through unchanged.
    std::string mixed;
    uint32_t seed = 12345;
    const char alphabet[] = {'\r', '\n', '-', 'a'};
    for (int i = 0; i < 60000; ++i) {
        seed = seed * 1103515245u + 12345u;
        mixed += alphabet[(seed >> 16) % 4];
    }
    const std::string cases[] = {
        "",
        "\r\n\r\n",
        std::string(1021, 'a') + "\r\n",
        std::string(1022, 'a') + "\r\n" + "tail",
        std::string(1023, 'a') + "\r\n",
        std::string(1022, 'a') + "\r",
        std::string(3000, '\n'),
        std::string(5000, '\r'),
        "x--XyZ not at a line start\r\n-- XyZ",
        mixed,
    };
    for (const std::string& content : cases) {
        SCOPED_TRACE(content.size());
        TempDir dir;
        Parsed parsed =
            Post(MultipartBody("XyZ", {{"f", "a.bin", "application/octet-stream", content}}), kType,
                 dir);
        ASSERT_EQ(parsed.result, 1);
        EXPECT_TRUE(parsed.entries[0].upload == content);
    }
}

TEST(InputMultipart, HandMadeBodies) {
    struct Case {
        const char* what;
        std::string body;
        std::vector<std::pair<std::string, std::string>> want;  // name, value or upload content
    };
    const Case cases[] = {
        {"text value losing two leading empty lines",
         MultipartBody("XyZ", {{"t", {}, {}, "\r\n\r\nvalue\r\n\r\nmore"}}),
         {{"t", "value\r\n\r\nmore"}}},
        {"file keeping its leading empty line",
         MultipartBody("XyZ", {{"f", "x.txt", "text/plain", "\r\nline"}}),
         {{"f", "\r\nline"}}},
        {"no final -- after the closing boundary line",
         MultipartBody("XyZ", {{"a", {}, {}, "1"}}, "\r\n"),
         {{"a", "1"}}},
        {"body ending right after a boundary line",
         MultipartBody("XyZ", {{"a", {}, {}, "1"}}, ""),
         {{"a", "1"}}},
        {"file part without a Content-Type line keeps its first line",
         MultipartBody("XyZ", {{"f", "x.txt", {}, "first\r\nsecond"}}),
         {{"f", "first\r\nsecond"}}},
        {"extra header line of a text part",
         MultipartBody("XyZ", {{"t", {}, "text/plain", "v"}}),
         {{"t", "v"}}},
        {"empty body", "", {}},
        {"field name of 127 bytes",
         MultipartBody("XyZ", {{std::string(127, 'n'), {}, {}, "v"}}),
         {{std::string(127, 'n'), "v"}}},
        {"boundary of 1021 bytes",
         MultipartBody(std::string(1019, 'b'), {{"a", {}, {}, "1"}}),
         {{"a", "1"}}},
        {"repeated names keep their order",
         MultipartBody("XyZ", {{"a", {}, {}, "1"}, {"A", {}, {}, "2"}, {"a", {}, {}, "3"}}),
         {{"a", "1"}, {"A", "2"}, {"a", "3"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        Parsed parsed = Post(c.body, kType, dir);
        ASSERT_EQ(parsed.result, static_cast<int32_t>(c.want.size()));
        for (size_t i = 0; i < c.want.size(); ++i) {
            const Entry& entry = parsed.entries[i];
            EXPECT_EQ(entry.name, c.want[i].first);
            EXPECT_EQ(entry.fileName ? entry.upload : entry.value, c.want[i].second);
        }
        EXPECT_EQ(CountEntries(dir.path()), 0);
    }
}

TEST(InputMultipart, MalformedBodiesFailAndLeaveNoFile) {
    const FormPart upload{"f", "x.bin", "application/octet-stream", std::string(20000, 'u')};
    std::string truncatedInFile = MultipartBody("XyZ", {upload});
    truncatedInFile.resize(truncatedInFile.size() - 100);
    struct Case {
        const char* what;
        std::string body;
    };
    const Case cases[] = {
        {"part header not form-data after a saved file",
         MultipartBody("XyZ", {upload},
                       "\r\nContent-Disposition: attachment; name=\"x\"\r\n\r\nv\r\n--XyZ--\r\n")},
        {"unquoted name",
         "--XyZ\r\nContent-Disposition: form-data; name=a\r\n\r\nv\r\n--XyZ--\r\n"},
        {"empty name", MultipartBody("XyZ", {{"", {}, {}, "v"}})},
        {"field name of 128 bytes",
         MultipartBody("XyZ", {upload, {std::string(128, 'n'), {}, {}, "v"}})},
        {"field name of 5000 bytes", MultipartBody("XyZ", {{std::string(5000, 'n'), {}, {}, "v"}})},
        {"boundary of 1022 bytes", MultipartBody(std::string(1020, 'b'), {{"a", {}, {}, "1"}})},
        {"boundary of 3000 bytes", MultipartBody(std::string(3000, 'b'), {{"a", {}, {}, "1"}})},
        {"body ends inside a text part",
         "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nv"},
        {"body ends inside a file part", truncatedInFile},
        {"first line without its line end", "--XyZ"},
        {"boundary before the empty line of a text part",
         "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n--XyZ--\r\n"},
        {"boundary before the empty line of a file part",
         "--XyZ\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x\"\r\n"
         "Content-Type: text/plain\r\n--XyZ--\r\n"},
        {"body ends inside the part header",
         "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\nContent-Type: text/plain\r\n"},
        {"part header ending in a stray CR",
         "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\rvalue\r\n--XyZ--\r\n"},
        {"empty boundary", "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nv\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        Parsed parsed = Post(c.body, kType, dir);
        EXPECT_EQ(parsed.result, CGI_ERR_MULTIPART);
        EXPECT_EQ(CountEntries(dir.path()), 0);
    }
}

TEST(InputMultipart, UnusableLengthOrUnreadableInput) {
    TempDir dir;
    std::string body = MultipartBody("XyZ", {{"a", {}, {}, "1"}});
    for (const char* length : {"", "x", "-1", "99999999999999999999"}) {
        SCOPED_TRACE(length);
        EXPECT_EQ(Post(body, kType, dir, std::string(length)).result, CGI_ERR_MULTIPART);
    }
    {
        ScopedEnv env{{"REQUEST_METHOD", "POST"}, {"CONTENT_TYPE", kType}, {"CONTENT_LENGTH", std::nullopt}};
        ScopedStdin in(body);
        char** names = nullptr;
        char** values = nullptr;
        EXPECT_EQ(CgiGetInput(&names, &values, nullptr, nullptr, "/tmp/"), CGI_ERR_MULTIPART);
    }
    {
        ScopedEnv env{{"REQUEST_METHOD", "POST"}, {"CONTENT_TYPE", kType}, {"CONTENT_LENGTH", "500"}};
        ScopedStdin in = ScopedStdin::FromDescriptor(::open("/", O_RDONLY | O_DIRECTORY));
        char** names = nullptr;
        char** values = nullptr;
        EXPECT_EQ(CgiGetInput(&names, &values, nullptr, nullptr, "/tmp/"), CGI_ERR_MULTIPART);
    }
    // Bytes beyond CONTENT_LENGTH are never read: the part after it is not seen.
    std::string two = MultipartBody("XyZ", {{"a", {}, {}, "1"}, {"b", {}, {}, "2"}});
    size_t firstPartEnd = two.find("--XyZ", 5) + 7;
    Parsed parsed = Post(two, kType, dir, std::to_string(firstPartEnd));
    ASSERT_EQ(parsed.result, 1);
    EXPECT_EQ(parsed.entries[0].name, "a");
}

TEST(InputMultipart, ContentTypeMatchIgnoresCase) {
    TempDir dir;
    Parsed parsed =
        Post(MultipartBody("XyZ", {{"a", {}, {}, "1"}}), "Multipart/Form-Data; boundary=XyZ", dir);
    EXPECT_EQ(parsed.result, 1);
}

TEST(InputMultipart, UploadFilesAreCreatedSafely) {
    TempDir dir;
    const std::string pid = std::to_string(::getpid());
    // A symbolic link planted under the upload's name must not be followed.
    std::string victim = dir.at("victim");
    testsupport::WriteFileOrFail(victim, "keep");
    std::string uploads = dir.at("missing/tmp/");
    ASSERT_EQ(::mkdir(dir.at("missing").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(uploads.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(victim.c_str(), (uploads + "tmp1." + pid).c_str()), 0);

    ScopedEnv env{{"REQUEST_METHOD", "POST"}, {"CONTENT_TYPE", kType}};
    std::string body = MultipartBody("XyZ", {{"f", "x.bin", "application/octet-stream", "data"}});
    env.Set("CONTENT_LENGTH", std::to_string(body.size()));
    ScopedStdin in(body);
    char** names = nullptr;
    char** values = nullptr;
    char** fileNames = nullptr;
    char** types = nullptr;
    ASSERT_EQ(CgiGetInput(&names, &values, &fileNames, &types, uploads.c_str()), 1);
    struct stat info;
    ASSERT_EQ(::lstat(values[0], &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadFileOrEmpty(values[0]), "data");
    EXPECT_EQ(ReadFileOrEmpty(victim), "keep");
    const std::string upload = values[0];
    EXPECT_NE(upload, uploads + "tmp1." + pid);
    CgiFreeInput(1, names, values, fileNames, types);
    EXPECT_FALSE(FileExists(upload));
    // What stood under the name is not this request's: it stays as it was.
    ASSERT_EQ(::lstat((uploads + "tmp1." + pid).c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
}

// A process of another host that shares the upload directory, in a pid namespace of its own
// so that its id is 1 as the other's: it parses the multipart body arriving on `body` with
// uploads into `uploads` and reports on `report` its id and the content of its upload as it
// reads it back once the whole body is in. Exits 77 where no pid namespace can be made.
pid_t StartHost(int body, int report, const std::string& uploads, size_t length) {
    const pid_t host = fork();
    if (host != 0) return host;
    // Only its own pipes: another host's ends held here would keep that host's pipes open.
    if (dup2(body, STDIN_FILENO) < 0 || dup2(report, STDOUT_FILENO) < 0) _exit(1);
    close_range(STDERR_FILENO + 1, ~0U, 0);
    if (unshare(CLONE_NEWPID) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0) _exit(77);
    const pid_t first = fork();
    if (first < 0) _exit(1);
    if (first > 0) {
        int status = 0;
        while (waitpid(first, &status, 0) < 0 && errno == EINTR) {
        }
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
    }
    setenv("REQUEST_METHOD", "POST", 1);
    setenv("CONTENT_TYPE", kType.c_str(), 1);
    setenv("CONTENT_LENGTH", std::to_string(length).c_str(), 1);
    char** names = nullptr;
    char** values = nullptr;
    char** fileNames = nullptr;
    std::string said = "pid " + std::to_string(getpid()) + ": ";
    const int32_t count = CgiGetInput(&names, &values, &fileNames, nullptr, uploads.c_str());
    said += count == 1 ? ReadFileOrEmpty(values[0]) : "parse failed";
    if (count > 0) CgiFreeInput(count, names, values, fileNames, nullptr);
    if (write(STDOUT_FILENO, said.data(), said.size()) != static_cast<ssize_t>(said.size())) {
        _exit(1);
    }
    _exit(0);
}

// Everything a pipe gives until its writers are gone.
std::string ReadAll(int fd) {
    std::string all;
    char buffer[4096];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        all.append(buffer, static_cast<size_t>(got));
    }
    return all;
}

// Two web servers share one upload directory and their processes have the same id: while one
// request's upload is still arriving, the other's takes another name instead of removing it.
TEST(InputMultipart, UploadsOfTwoHostsWithTheSameProcessIdStaySeparate) {
    TempDir dir;
    const std::string uploads = dir.at("tmp/");
    ASSERT_EQ(::mkdir(uploads.c_str(), 0700), 0);
    struct Host {
        std::string body;
        int body_pipe[2] = {-1, -1};
        int report_pipe[2] = {-1, -1};
        pid_t pid = -1;
    };
    Host first{MultipartBody("XyZ", {{"f", "a.bin", "text/plain", std::string(5000, 'a')}})};
    Host second{MultipartBody("XyZ", {{"f", "b.bin", "text/plain", std::string(3000, 'b')}})};
    for (Host* host : {&first, &second}) {
        ASSERT_EQ(pipe(host->body_pipe), 0);
        ASSERT_EQ(pipe(host->report_pipe), 0);
    }
    const auto start = [&](Host& host) {
        host.pid = StartHost(host.body_pipe[0], host.report_pipe[1], uploads, host.body.size());
        ::close(host.body_pipe[0]);
        ::close(host.report_pipe[1]);
    };
    const auto send = [](Host& host, size_t from, size_t to) {
        const std::string part = host.body.substr(from, to - from);
        return write(host.body_pipe[1], part.data(), part.size()) ==
               static_cast<ssize_t>(part.size());
    };
    const auto finish = [&](Host& host) {
        ::close(host.body_pipe[1]);
        const std::string report = ReadAll(host.report_pipe[0]);
        ::close(host.report_pipe[0]);
        int status = 0;
        waitpid(host.pid, &status, 0);
        return std::make_pair(WIFEXITED(status) ? WEXITSTATUS(status) : -1, report);
    };

    // The first host's upload file exists and half of its content has come.
    start(first);
    const size_t half = first.body.find("aaa") + 2500;
    ASSERT_TRUE(send(first, 0, half));
    bool created = false;
    for (int tries = 0; tries < 6000 && !created; ++tries) {
        created = testsupport::CountEntries(uploads) > 0;
        if (!created) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!created) {
        const auto [status, report] = finish(first);
        if (status == 77) GTEST_SKIP() << "no pid namespace can be made here";
        FAIL() << "the first host created no upload file: " << status << " " << report;
    }
    // The second host's whole request comes and goes meanwhile.
    start(second);
    ASSERT_TRUE(send(second, 0, second.body.size()));
    EXPECT_EQ(finish(second), std::make_pair(0, "pid 1: " + std::string(3000, 'b')));
    ASSERT_TRUE(send(first, half, first.body.size()));
    EXPECT_EQ(finish(first), std::make_pair(0, "pid 1: " + std::string(5000, 'a')));
    EXPECT_EQ(testsupport::CountEntries(uploads), 0);
}

TEST(InputMultipart, MissingUploadDirectoriesAreCreated) {
    TempDir dir;
    std::string uploads = dir.at("share/tmp/");
    ScopedEnv env{{"REQUEST_METHOD", "POST"}, {"CONTENT_TYPE", kType}};
    std::string body = MultipartBody("XyZ", {{"f", "x.bin", "text/plain", "data"}});
    env.Set("CONTENT_LENGTH", std::to_string(body.size()));
    ScopedStdin in(body);
    char** names = nullptr;
    char** values = nullptr;
    char** fileNames = nullptr;
    ASSERT_EQ(CgiGetInput(&names, &values, &fileNames, nullptr, uploads.c_str()), 1);
    EXPECT_EQ(ReadFileOrEmpty(values[0]), "data");
    struct stat info;
    ASSERT_EQ(::stat(uploads.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    CgiFreeInput(1, names, values, fileNames, nullptr);
}

TEST(InputMultipart, BrowserWorkarounds) {
    TempDir dir;
    // MSIE on a Mac may glue a byte onto a boundary line; it is cut off there.
    std::string glued =
        "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n"
        "--XyZ\nContent-Disposition: form-data; name=\"c\"\r\n\r\n2\r\n--XyZ--\r\n";
    // Mozilla on a Mac sends file names URL-encoded.
    std::string encodedName = MultipartBody("XyZ", {{"f", "%E3%81%82 b.txt", "text/plain", "x"}});
    struct Case {
        const char* agent;
        const std::string* body;
        int32_t wantCount;
        std::string wantLast;  // value, or file name of an upload
    };
    const Case cases[] = {
        {"Mozilla/4.0 (compatible; MSIE 5.23; Mac_PowerPC)", &glued, 2, "2"},
        {"Mozilla/5.0 (Windows NT 10.0) Firefox/120.0", &glued, CGI_ERR_MULTIPART, ""},
        {"Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15) Firefox/120.0", &encodedName, 1,
         "\xE3\x81\x82 b.txt"},
        {"Mozilla/4.0 (compatible; MSIE 5.23; Macintosh)", &encodedName, 1, "%E3%81%82 b.txt"},
        {"Mozilla/5.0 (Windows NT 10.0) Firefox/120.0", &encodedName, 1, "%E3%81%82 b.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.agent);
        ScopedEnv env{{"HTTP_USER_AGENT", c.agent}};
        Parsed parsed = Post(*c.body, kType, dir);
        ASSERT_EQ(parsed.result, c.wantCount);
        if (c.wantCount > 0) {
            const Entry& last = parsed.entries.back();
            EXPECT_EQ(last.fileName ? *last.fileName : last.value, c.wantLast);
        }
    }
}

}  // namespace
