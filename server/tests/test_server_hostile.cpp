// The real service against hostile clients: one table of attacks, each followed by a normal
// user's photo swap, which must still succeed. Body attacks watch the service's resident memory
// (its peak during the attack, from /proc) and whether it refused before reading the body.
#include "support/ServiceClient.h"
#include "support/SharedServer.h"
#include "support/VideoClips.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <zlib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>
#include <sys/socket.h>

#include <fstream>
#include <functional>

using namespace pellora;
using namespace pellora::testing;
using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

constexpr size_t MiB = 1024 * 1024;
// 200 MiB, far more than the 8 MiB of peak growth allowed below, so a service that buffered any
// large part of the body would show it.
constexpr size_t attackBytes = 200 * MiB;
// Written to the suite's key file in SetUpTestSuite and sent in the nested-JSON batch, so that
// batch carries the configured key.
const std::string apiKey = "hostile-suite-analytics-key";

// Returns a kB figure from the process's /proc status file. For example, the line "VmRSS:   51234
// kB" gives 51234, because stol skips the spaces and stops at the unit. It returns -1 when no line
// starts with the field.
long statusKiB(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(field + ":"))
            return std::stol(line.substr(field.size() + 1));
    return -1;
}

// Resets the process's peak resident size to its current one ("5" to clear_refs).
bool resetPeak(pid_t pid) {
    std::ofstream clear("/proc/" + std::to_string(pid) + "/clear_refs");
    clear << "5";
    clear.flush();
    // False when the write failed; the caller then reads VmRSS instead of the peak.
    return static_cast<bool>(clear);
}

// A client speaking raw HTTP/1.1 over a socket of its own, to send what no library sends.
class RawConnection {
public:
    // Connects synchronously to the loopback address on the given port. On failure fd_ is -1 and
    // connected() reports false.
    explicit RawConnection(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~RawConnection() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool connected() const { return fd_ >= 0; }

    // Sends `head`, then body chunks from `next` (empty: done) until the body ends or the service
    // answers or hangs up, whichever comes first. Returns the body bytes that went out.
    size_t send(const std::string& head, const std::function<std::string()>& next,
                bool endWithShutdown) {
        // A failed head means nothing of the body went out, hence 0.
        if (!sendAll(head))
            return 0;
        size_t sent = 0;
        // next() is called until it returns an empty string. Before each chunk, a pending reply or
        // hang-up means the service has stopped reading, so sending stops there and the count so
        // far is returned.
        for (std::string chunk = next(); !chunk.empty(); chunk = next()) {
            if (answered())
                return sent;
            if (!sendAll(chunk))
                return sent;
            sent += chunk.size();
        }
        // Half-closes the connection, telling the service that no more body bytes follow when the
        // request gave no length.
        if (endWithShutdown)
            ::shutdown(fd_, SHUT_WR);
        return sent;
    }

    // Sends `bytes` one at a time, a second apart, while the service keeps the connection open.
    // Returns how many went out before the service hung up.
    size_t dribble(const std::string& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) {
            // Checked before every byte, so the count stops at the first byte after the service
            // replied or closed.
            if (answered() || !sendAll(bytes.substr(i, 1)))
                return i;
            std::this_thread::sleep_for(1s);
        }
        return bytes.size();
    }

    // The status of the reply, 0 if none came before the connection closed.
    int replyStatus() {
        std::string reply;
        char buffer[4096];
        for (;;) {
            pollfd entry{fd_, POLLIN, 0};
            // Reads until the service closes or 30 seconds pass with nothing to read.
            if (::poll(&entry, 1, 30000) <= 0)
                break;
            const auto n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            reply.append(buffer, static_cast<size_t>(n));
        }
        // Keeps what follows the blank line after the headers, so callers can print or parse the
        // JSON text even when the status is unexpected.
        body_ = reply.substr(std::min(reply.size(), reply.find("\r\n\r\n") + 4));
        if (!reply.starts_with("HTTP/1.1 ") || reply.size() < 12)
            return 0;
        // Characters 9 to 11 of the status line: "HTTP/1.1 413 ..." gives 413.
        return std::stoi(reply.substr(9, 3));
    }
    const std::string& replyBody() const { return body_; }

private:
    // A zero-timeout poll, which never blocks. Readable data and a closed connection both make it
    // true.
    bool answered() const {
        pollfd entry{fd_, POLLIN, 0};
        return ::poll(&entry, 1, 0) > 0;
    }
    bool sendAll(const std::string& bytes) {
        size_t at = 0;
        while (at < bytes.size()) {
            // MSG_NOSIGNAL makes a write to a connection the service has closed fail with an error
            // instead of raising SIGPIPE and ending the test process.
            const auto n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            at += static_cast<size_t>(n);
        }
        return true;
    }

    int fd_ = -1;
    std::string body_;
};

// Hands out `total` bytes of filler in 64 KiB chunks, optionally framed as HTTP chunks.
std::function<std::string()> filler(size_t total, bool chunked = false) {
    // The remaining count lives in a shared_ptr, so the lambda keeps one state however
    // std::function copies it. For example, 200 MiB comes out as 3200 chunks of 64 KiB.
    auto left = std::make_shared<size_t>(total);
    return [left, chunked]() -> std::string {
        if (*left == 0)
            return {};
        const size_t size = std::min<size_t>(*left, 64 * 1024);
        *left -= size;
        std::string chunk(size, 'x');
        if (!chunked)
            return chunk;
        char length[16];
        // Chunked framing is the hex size, CRLF, data and CRLF, so a 64 KiB chunk starts with
        // "10000\r\n". The last chunk is followed by the zero-length chunk that ends the body.
        std::snprintf(length, sizeof length, "%zx\r\n", size);
        return length + chunk + "\r\n" + (*left == 0 ? "0\r\n\r\n" : "");
    };
}

// Yields its bytes on the first call and an empty string after that, which ends
// RawConnection::send after one chunk.
std::function<std::string()> once(std::string bytes) {
    auto left = std::make_shared<std::string>(std::move(bytes));
    return [left] { return std::exchange(*left, std::string()); };
}

// `size` zero bytes, gzip-compressed: a few hundred KiB that inflate to `size`.
std::string gzipOfZeros(size_t size) {
    z_stream stream{};
    // Window bits 15 + 16 ask zlib for a gzip wrapper rather than a zlib one, to match the
    // Content-Encoding: gzip header sent with it.
    deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    const std::string zeros(MiB, '\0');
    std::string out;
    char buffer[64 * 1024];
    // Feeds the same 1 MiB of zeros over and over until `size` bytes have gone in; 200 MiB takes
    // 200 passes. The loop also keeps going while input is still pending.
    for (size_t left = size; left > 0 || stream.avail_in > 0;) {
        if (stream.avail_in == 0) {
            const size_t take = std::min(left, zeros.size());
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
            stream.avail_in = static_cast<uInt>(take);
            left -= take;
        }
        // deflate is called until it leaves output space unused, which means it has emitted all it
        // can for the input given so far.
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            // Z_FINISH once the last input is queued, so the stream is closed with the gzip
            // trailer.
            deflate(&stream, left == 0 ? Z_FINISH : Z_NO_FLUSH);
            out.append(buffer, sizeof buffer - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return out;
}

// A real PNG of `side` x `side` grey pixels that compresses to almost nothing.
std::string pngBomb(std::uint32_t side) {
    // Builds one PNG chunk: a 4-byte big-endian data length, the type, the data, and a CRC-32 over
    // the type and data together.
    const auto chunk = [](const std::string& type, const std::string& data) {
        std::string out;
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<char>((data.size() >> shift) & 0xFF));
        out += type + data;
        auto crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<char>((crc >> shift) & 0xFF));
        return out;
    };
    std::string header;
    // IHDR starts with the width, then the height, each written as 4 bytes big-endian.
    for (auto value : {side, side})
        for (int shift = 24; shift >= 0; shift -= 8)
            header.push_back(static_cast<char>((value >> shift) & 0xFF));
    header += std::string("\x08\x00\x00\x00\x00", 5); // 8-bit grey, no interlace
    // Every row: filter byte 0 and `side` zero pixels.
    z_stream stream{};
    deflateInit(&stream, 9);
    // With side 24000, a row is 24001 bytes and the whole image is about 576 million bytes before
    // compression.
    const std::string row(side + 1, '\0');
    std::string idat;
    char buffer[64 * 1024];
    // The extra pass at y == side feeds no input and only finishes the stream.
    for (std::uint32_t y = 0; y <= side; ++y) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.data()));
        stream.avail_in = y < side ? static_cast<uInt>(row.size()) : 0;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            deflate(&stream, y < side ? Z_NO_FLUSH : Z_FINISH);
            idat.append(buffer, sizeof buffer - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", idat) +
           chunk("IEND", "");
}

// A length of 0 leaves Content-Length out, and any extra header lines go in before it. The body
// announced by the head is never a real multipart body.
std::string multipartHead(const std::string& path, const std::string& token, size_t length,
                          const std::string& extra = {}) {
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\ntoken: " + token +
           "\r\nContent-Type: multipart/form-data; boundary=xyz\r\n" + extra +
           (length ? "Content-Length: " + std::to_string(length) + "\r\n" : "") + "\r\n";
}

// A socket listening on 127.0.0.1 that only tells whether anyone connected.
class Listener {
public:
    // Binds to port 0 so the system picks a free port, then reads it back with getsockname to
    // build the URL.
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length);
        ::listen(fd_, 4);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        url_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/face.mp4";
    }
    ~Listener() { ::close(fd_); }
    const std::string& url() const { return url_; }
    // A listening socket polls readable once a connection is waiting, so this tells whether anyone
    // connected without accepting the connection.
    bool called() const {
        pollfd entry{fd_, POLLIN, 0};
        return ::poll(&entry, 1, 0) > 0;
    }

private:
    int fd_ = -1;
    std::string url_;
};

class HostileClients : public SharedServer<HostileClients> {
protected:
    static void SetUpTestSuite() {
        // The short client timeout is what the byte-a-second attacks run into; the sign-up limit
        // of five a minute is what the sign-up flood runs into.
        startServer([](const fs::path& dataDir) {
            const fs::path key = dir->path() / "key";
            std::ofstream(key) << apiKey << "\n";
            return ServerProcess::start(dataDir, {"--client-timeout", "2", "--sign-ups-per-minute",
                                                  "5", "--analytics-key-file", key.string()});
        });
        // Without a server, no user is made, and SetUp fails each test.
        if (!server)
            return;
        // One normal user made once for the suite. That user's swap after each attack must still
        // succeed.
        user = new ServiceClient(*server);
        const auto uploads = user->signedUpWithUploads();
        token = uploads.token;
        sourceNum = uploads.sourceNum();
        targetNum = uploads.targetNum();
    }
    static void TearDownTestSuite() {
        // Deleted before the shared server is torn down, since the client was built on it.
        delete user;
        SharedServer::TearDownTestSuite();
    }
    void SetUp() override {
        ASSERT_NE(server, nullptr) << "the server did not start";
        ASSERT_FALSE(sourceNum.empty()) << "the normal user's uploads failed";
    }

    // The normal user's photo swap, from start to result.
    static std::string photoSwap() {
        // Returns "ok" or a short text naming the step that failed, so EXPECT_EQ against "ok"
        // shows where the swap broke.
        auto started = user->startSwap(sourceNum, targetNum);
        if (!started || started->status != 200)
            return "start: " + errorText(started);
        const auto id = json::parse(started->body).at("task_id").get<std::int64_t>();
        const auto status = user->waitForEnd(id);
        if (status != "Done")
            return "status: " + status;
        auto result = user->http().Get(("/get_result?task_id=" + std::to_string(id)).c_str());
        if (!result || result->status != 200 || !result->body.starts_with("\x89PNG"))
            return "result: " + errorText(result);
        return "ok";
    }

    static inline ServiceClient* user = nullptr;
    static inline std::string token;
    static inline std::string sourceNum;
    static inline std::string targetNum;
};

TEST_F(HostileClients, EveryAttackIsRefusedAndTheServiceGoesOn) {
    const int port = server->port();
    const auto clips = dir->path() / "clips";
    fs::create_directories(clips);
    // A clip made from the face photo. The concat list names it, and the zero-duration and
    // cut-short clips are made from it.
    const auto faceClip =
        testclips::makeStillClip(dir->path(), "face.mp4", "grace_hopper.jpg", "400x468", 2);
    const auto face = cv::imread(testPhoto("grace_hopper.jpg").string());
    std::vector<unsigned char> bmp;
    // The same face encoded as BMP, so the refusal below has to come from the format and not from
    // a missing face.
    ASSERT_TRUE(cv::imencode(".bmp", face, bmp));

    // Each attack checks what it was answered; the suite then checks memory and a normal swap.
    struct Attack {
        std::string name;
        bool watchMemory;
        std::function<void()> run;
    };
    // Sends a raw request and expects the given status with a JSON body holding "text". Fewer than
    // attackBytes / 4 body bytes, that is 50 MiB, may have gone out; otherwise the service read
    // the body before refusing.
    const auto refusedBeforeTheBody = [&](const std::string& head,
                                          const std::function<std::string()>& body, int status,
                                          bool shutdownAfter = false) {
        RawConnection connection(port);
        ASSERT_TRUE(connection.connected());
        const auto sent = connection.send(head, body, shutdownAfter);
        EXPECT_EQ(connection.replyStatus(), status) << connection.replyBody();
        EXPECT_TRUE(json::parse(connection.replyBody(), nullptr, false).contains("text"))
            << connection.replyBody();
        EXPECT_LT(sent, attackBytes / 4) << "the service read the body before refusing it";
    };
    const std::vector<Attack> attacks{
        {"200 MiB upload with a Content-Length", true,
         [&] {
             // The head states 200 MiB up front, so the expected answer is 413.
             refusedBeforeTheBody(multipartHead("/upload_source_image", token, attackBytes),
                                  filler(attackBytes), 413);
         }},
        {"200 MiB upload without any length", true,
         [&] {
             // No length and no chunked encoding, so it is refused with 411. The shutdown is the
             // only thing that ends such a body.
             refusedBeforeTheBody(multipartHead("/upload_source_image", token, 0),
                                  filler(attackBytes), 411, true);
         }},
        {"200 MiB chunked upload", true,
         [&] {
             // A chunked body, with no length, is expected to get 411 too.
             refusedBeforeTheBody(multipartHead("/upload_source_image", token, 0,
                                                "Transfer-Encoding: chunked\r\n"),
                                  filler(attackBytes, true), 411);
         }},
        {"gzip body inflating to 200 MiB", true,
         [&] {
             // Sent whole in one chunk, with Content-Encoding: gzip, and refused with 415 as an
             // encoding the service does not take.
             const auto bomb = gzipOfZeros(attackBytes);
             refusedBeforeTheBody(multipartHead("/upload_source_image", token, bomb.size(),
                                                "Content-Encoding: gzip\r\n"),
                                  once(bomb), 415);
         }},
        {"200 MiB sign-up body without a length, no account needed", true,
         [&] {
             // The sign-up route takes no token, so the length check must hold there as well.
             refusedBeforeTheBody("POST /sign_up_mobile HTTP/1.1\r\nHost: x\r\n\r\n",
                                  filler(attackBytes), 411, true);
         }},
        {"30 MiB upload without a known token", true,
         [&] {
             // The length is stated and much smaller, but the token is unknown; 401 must come
             // before the 30 MiB body.
             refusedBeforeTheBody(multipartHead("/upload_source_image", "stranger", 30 * MiB),
                                  filler(30 * MiB), 401);
         }},
        {"headers sent a byte a second", false,
         [&] {
             RawConnection connection(port);
             ASSERT_TRUE(connection.connected());
             const std::string head = "GET /get_source_faces HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                      "token: " + token + "\r\nX-Padding: slowly\r\n\r\n";
             // A byte a second makes the head take more than a minute. The service must hang up
             // before the last byte.
             EXPECT_LT(connection.dribble(head), head.size())
                 << "the service waited for the whole request";
         }},
        {"a body sent a byte a second", false,
         [&] {
             RawConnection connection(port);
             ASSERT_TRUE(connection.connected());
             // Announces 64 body bytes, sends no body at first because once("") ends send at once,
             // then dribbles the 64 bytes.
             connection.send(multipartHead("/upload_source_image", token, 64), once(""), false);
             EXPECT_LT(connection.dribble(std::string(64, 'x')), 64u)
                 << "the service waited for the whole body";
         }},
        {"PNG bomb (24000 x 24000 in a few hundred KiB)", true,
         [&] {
             // 24000 x 24000 is 576 megapixels, far past the 70 that the expected text names.
             auto res = user->upload("/upload_source_image", "image", "bomb.png", pngBomb(24000));
             ASSERT_TRUE(res);
             EXPECT_EQ(res->status, 400);
             EXPECT_EQ(errorText(res), "Image is too large (at most 70 megapixels)");
         }},
        {"a face photo in a format not on the list (BMP)", false,
         [&] {
             // A .jpg name on BMP bytes; the upload is still expected to be refused as an
             // unsupported image.
             auto res = user->upload("/upload_target_image", "image", "face.jpg",
                                     std::string(bmp.begin(), bmp.end()));
             ASSERT_TRUE(res);
             EXPECT_EQ(res->status, 400);
             EXPECT_EQ(errorText(res), "Unsupported image (JPEG, PNG or WebP only)");
         }},
        {"usage events nested a hundred thousand deep", false,
         [&] {
             // The same nesting as the analytics test. Here the service must still be alive to
             // answer at all.
             const auto batch = R"({"api_key": ")" + apiKey +
                                R"(", "events": [{"name": "A", "properties": )" +
                                std::string(100000, '[') + std::string(100000, ']') + "}]}";
             httplib::Client client = server->client();
             auto res = client.Post("/analytics", batch, "application/json");
             ASSERT_TRUE(res) << "the service died";
             EXPECT_EQ(res->status, 400);
         }},
        {"a flood of sign-ups from one address", false,
         [&] {
             httplib::Client client = server->client();
             std::vector<int> statuses;
             // 40 posts from one address, with the suite's limit set at five sign-ups a minute.
             for (int i = 0; i < 40; ++i) {
                 auto res = client.Post("/sign_up_mobile");
                 ASSERT_TRUE(res);
                 statuses.push_back(res->status);
                 if (res->status == 429) {
                     EXPECT_FALSE(errorText(res).starts_with("(")) << res->body;
                 }
             }
             EXPECT_EQ(statuses.front(), 200);
             // The flood must end refused, and the first post, before any limit applies, must
             // succeed.
             EXPECT_EQ(statuses.back(), 429);
             EXPECT_LE(std::ranges::count(statuses, 200), 12) << "a burst of 2 x 5 a minute";
         }},
        // Video uploads: every file a list names holds a face, so a list that was followed
        // would be answered with a face instead of a refusal.
        {"a playlist pointing at a listener on 127.0.0.1", false,
         [&] {
             // Polled once after the upload; a connection attempt during the upload would leave it
             // readable.
             const Listener listener;
             auto res = user->upload("/upload_target_video", "video", "clip.mp4",
                                     readBytes(testclips::makePlaylist(clips, listener.url())));
             ASSERT_TRUE(res);
             EXPECT_EQ(res->status, 400) << res->body;
             EXPECT_FALSE(listener.called()) << "the service fetched from the listener";
         }},
        {"a concat list naming a face clip outside the upload", false,
         [&] {
             // The list names faceClip by a path outside the uploaded file.
             auto res = user->upload("/upload_target_video", "video", "clip.mp4",
                                     readBytes(testclips::makeConcatList(clips, faceClip)));
             ASSERT_TRUE(res);
             EXPECT_EQ(res->status, 400) << res->body;
         }},
        {"a clip whose duration reads zero", false,
         [&] {
             auto res = user->upload(
                 "/upload_target_video", "video", "clip.mp4",
                 readBytes(testclips::makeZeroDurationClip(clips, faceClip)));
             ASSERT_TRUE(res);
             EXPECT_EQ(res->status, 400) << res->body;
         }},
        {"a clip cut short", false,
         [&] {
             auto res = user->upload("/upload_target_video", "video", "clip.mp4",
                                     readBytes(testclips::makeTruncatedClip(clips, faceClip)));
             ASSERT_TRUE(res);
             EXPECT_EQ(res->status, 400);
             EXPECT_EQ(errorText(res), "The video is incomplete") << "never a shorter swap";
         }},
    };

    // Must work before any attack, so a later failure belongs to the attack just run.
    ASSERT_EQ(photoSwap(), "ok") << "before any attack";
    // Tried once up front. If the peak cannot be reset, VmHWM would hold the process's lifetime
    // peak, so VmRSS after each attack is read instead.
    const bool peakResets = resetPeak(server->pid());
    for (const auto& attack : attacks) {
        SCOPED_TRACE(attack.name);
        // Reset right before each attack, so VmHWM covers only this attack.
        resetPeak(server->pid());
        const long before = statusKiB(server->pid(), "VmRSS");
        attack.run();
        const long peak = statusKiB(server->pid(), peakResets ? "VmHWM" : "VmRSS");
        if (attack.watchMemory) {
            std::printf("%-60s resident %ld KiB, peak during the attack +%ld KiB\n",
                        attack.name.c_str(), before, peak - before);
            // Peak growth must stay under 8 * 1024 KiB, that is 8 MiB, against the 200 MiB a
            // watched attack sends.
            EXPECT_LT(peak - before, 8 * 1024) << "resident KiB before " << before << ", peak " << peak;
        }
        // After every attack, memory-watched or not, the normal user's swap must still finish;
        // otherwise the server log is printed.
        EXPECT_EQ(photoSwap(), "ok") << server->log();
    }

    // Nothing in the log opens a user's pictures.
    const auto log = server->log();
    // The key is taken from the URL the server hands back for the user's first face. Finding it
    // anywhere in the log fails the test.
    const auto key = [&] {
        auto listed = user->http().Get("/get_source_faces");
        return mediaKey(facePaths(listed->body).at(0));
    }();
    EXPECT_EQ(log.find(key), std::string::npos);
}

} // namespace
