// The service's path for a 1080p photo swap: each stage a swap task goes through, timed in this
// process (medians), the PNG choices (size against time), and the whole path against a real
// pellora-server: from "/start_swap" sent to the first byte of the "/get_result" reply, the client
// asking for the status again as soon as an answer comes back.
// Usage: photo_path_bench [ROUNDS] [--service-only] (the test photos: server/tests/fetch-test-photos.sh)
#include "FullHdPhoto.h"
#include "Stats.h"
#include "support/ServiceClient.h"
#include "engine/FaceAnalyzer.h"
#include "engine/FileBytes.h"
#include "engine/SwapEngine.h"
#include "queue/PngEncoder.h"
#include "queue/TaskRunner.h"
#include "store/MediaLayout.h"
#include "video/LargeBlocks.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <future>
#include <thread>
#include <vector>

using namespace pellora;
using namespace pellora::testing;
using Clock = std::chrono::steady_clock;

using pellora::bench::fullHd;
using pellora::bench::cpuMilliseconds;
using pellora::bench::median;
using pellora::bench::millisecondsOf;

namespace {

// Another process's CPU time so far (user and system), from /proc.
double processCpuMilliseconds(pid_t pid) {
    // Reads the whole stat line of the process at once. The command name sits in parentheses and
    // may itself hold spaces or ')'. So the fields are split after the last ')', skipping it and
    // the space that follows.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command name, which ends at the last ')': utime and stime are the
    // 12th and 13th of them.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    // Reads at most 13 fields and adds up only those with index 11 and 12. If the stream runs out
    // earlier, the loop stops and whatever was summed so far is returned. Example: utime 150 and
    // stime 30 ticks at 100 ticks a second give 180 * 1000 / 100 = 1800 ms.
    for (int i = 0; i < 13 && fields >> field; ++i) {
        if (i >= 11) {
            ticks += std::stod(field);
        }
    }
    // sysconf(_SC_CLK_TCK) is the number of clock ticks per second that /proc counts in, so this
    // turns ticks into milliseconds.
    return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The process's CPU time per round of the last medianOf: on a loaded machine the steadier figure.
double lastCpuPerRound = 0;

// Runs work `rounds` times and returns the median of the wall-clock times that millisecondsOf
// reports. As a side effect it stores this process's mean CPU time per round in lastCpuPerRound.
// Callers must read that global right after the call, before the next medianOf overwrites it. main
// keeps rounds at 3 or more, so the division never sees zero.
double medianOf(int rounds, const std::function<void()>& work) {
    std::vector<double> times;
    const double cpuBefore = cpuMilliseconds();
    for (int i = 0; i < rounds; ++i) {
        times.push_back(millisecondsOf(work));
    }
    lastCpuPerRound = (cpuMilliseconds() - cpuBefore) / rounds;
    return median(times);
}

// Wraps the bytes in a one-row matrix without copying them. The const_cast only satisfies
// cv::Mat's constructor; imdecode reads the buffer and returns a new image, or an empty one if the
// bytes do not decode.
cv::Mat decode(const std::string& bytes) {
    const cv::Mat raw(1, static_cast<int>(bytes.size()), CV_8UC1,
                      const_cast<char*>(bytes.data()));
    return cv::imdecode(raw, cv::IMREAD_COLOR);
}

} // namespace

int main(int argc, char** argv) {
    // The round count is at least 3 and defaults to 15. A non-numeric argument gives atoi's 0 and
    // so 3 rounds.
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
    // With overwrite 0, a variable already set in the environment wins over the built-in default.
    // This is how another server binary or photo folder is picked.
    setenv("PELLORA_SERVER_BIN", PELLORA_SERVER_BIN_DEFAULT, 0);
    setenv("PELLORA_TEST_PHOTOS", PELLORA_TEST_PHOTOS_DEFAULT, 0);
    const std::string sourceBytes = readBytes(testPhoto("grace_hopper.jpg"));
    const cv::Mat astronaut = cv::imread(testPhoto("astronaut.png").string(), cv::IMREAD_COLOR);
    if (sourceBytes.empty() || astronaut.empty()) {
        std::fprintf(stderr, "no test photos (PELLORA_TEST_PHOTOS?)\n");
        return 1;
    }
    // The target is the astronaut photo made full-HD by fullHd and encoded as a quality-95 JPEG.
    // The target decode stage and the uploads therefore use a real JPEG of the size a client
    // sends.
    std::vector<uchar> jpeg;
    cv::imencode(".jpg", fullHd(astronaut), jpeg, {cv::IMWRITE_JPEG_QUALITY, 95});
    const std::string targetBytes(jpeg.begin(), jpeg.end());

    // The analyzer must be loaded before FaceAnalyzer::shared() is used below. A failed load ends
    // the run with its message.
    if (auto loaded = engine::FaceAnalyzer::load(); !loaded) {
        std::fprintf(stderr, "%s\n", loaded.error().c_str());
        return 1;
    }
    const auto& analyzer = engine::FaceAnalyzer::shared();
    const cv::Mat source = decode(sourceBytes);
    const cv::Mat target = decode(targetBytes);
    // Only the first face found in each image is used from here on; finding none in either image
    // stops the run.
    const auto sourceFaces = analyzer.detect(source);
    const auto targetFaces = analyzer.detect(target);
    if (sourceFaces.empty() || targetFaces.empty()) {
        std::fprintf(stderr, "no face found\n");
        return 1;
    }
    // If getloadavg fails, the array keeps its zeros and the printed load is 0.0.
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("1080p photo swap, %d rounds, medians in ms; %u cores, load average %.1f\n\n",
                rounds, std::thread::hardware_concurrency(), load[0]);

    // The process id in the name keeps two runs at once from writing into the same directory.
    const fs::path dir = fs::temp_directory_path() / ("pellora-photo-bench-" +
                                                      std::to_string(getpid()));
    // The flag counts only as the second argument, so a round count must come before it.
    const bool serviceOnly = argc > 2 && std::string(argv[2]) == "--service-only";
    if (!serviceOnly) {
        // The stages of a photo task, as the worker runs them.
        cv::Mat result = target.clone();
        (void)engine::swapFace(engine::prepareSource(source, sourceFaces[0]), result, targetFaces[0],
                               {});
        fs::create_directories(dir);
        // Prepared once so that the swap stage below times the swap alone, without the source
        // preparation, which has a stage of its own.
        const auto prepared = engine::prepareSource(source, sourceFaces[0]);
        // The enumerators index the per-stage arrays. `stages`, last in the list, is their count:
        // 7.
        enum Stage { read, decodeSource, decodeTarget, prepare, swap, pngStage, write, stages };
        const char* names[stages] = {"read the two uploads",
                                     "decode the source (JPEG 512x600)",
                                     "decode the target (JPEG 1920x1080)",
                                     "prepare the source face",
                                     "swap",
                                     "PNG encoding (before OpenCV's, now ours)",
                                     "write the result"};
        struct Stages {
            double wall[stages];
            double cpu[stages];
        };
        std::string png;
        // Times every stage once with either PNG encoder. take multiplies the median and the CPU
        // per round by `times`. Reading is done twice per task, one file for each upload, so a
        // single read is timed and doubled.
        const auto measure = [&](bool ours) {
            Stages s{};
            const auto take = [&](Stage stage, int times, const std::function<void()>& work) {
                s.wall[stage] = times * medianOf(rounds, work);
                s.cpu[stage] = times * lastCpuPerRound;
            };
            take(read, 2, [&] { (void)engine::readFileBytes(testPhoto("grace_hopper.jpg")); });
            take(decodeSource, 1, [&] { (void)decode(sourceBytes); });
            take(decodeTarget, 1, [&] { (void)decode(targetBytes); });
            take(prepare, 1, [&] { (void)engine::prepareSource(source, sourceFaces[0]); });
            take(swap, 1, [&] {
                cv::Mat out = target.clone();
                (void)engine::swapFace(prepared, out, targetFaces[0], {});
            });
            if (ours) {
                // Only this branch refreshes png. The OpenCV branch throws its bytes away, so the
                // write stage writes the png set just before the first measure.
                take(pngStage, 1, [&] { png = queue::encodePng(result); });
            } else {
                take(pngStage, 1, [&] {
                    std::vector<uchar> bytes;
                    cv::imencode(".png", result, bytes);
                });
            }
            take(write, 1, [&] { (void)store::MediaLayout::writeFile(dir / "result.png", png); });
            return s;
        };
        // Before: OpenCV's PNG and the allocator's default, which maps every large block afresh and
        // gives it back when freed. Now: ours, large blocks kept for reuse as the service does.
        png = queue::encodePng(result);
        // The order matters: "before" must be measured before keepLargeBlocks changes the
        // allocator's behaviour for the rest of the process.
        const Stages before = measure(false);
        video::keepLargeBlocks();
        (void)measure(true); // the heap grows to its working size once
        const Stages now = measure(true);
        // As the worker does it: the target decodes on the other core meanwhile.
        const double overlappedMs = medianOf(rounds, [&] {
            auto decoding = std::async(std::launch::async, [&] { return decode(targetBytes); });
            (void)engine::prepareSource(decode(sourceBytes), sourceFaces[0]);
            (void)decoding.get();
        });
        const double overlappedCpu = lastCpuPerRound;
        // As the worker does it: the PNG's strips away from the face made during the swap.
        const double swapToPngMs = medianOf(rounds, [&] {
            cv::Mat out = target.clone();
            (void)queue::swapIntoPng(prepared, out, targetFaces[0], {});
        });
        const double swapToPngCpu = lastCpuPerRound;
        std::printf("%-44s %17s %17s\n", "", "wall clock, ms", "CPU, ms");
        std::printf("%-44s %8s %8s %8s %8s\n", "stage", "before", "now", "before", "now");
        // The order is wall before, wall now, CPU before, CPU now, matching the columns printed
        // above.
        double sums[4] = {0, 0, 0, 0};
        for (int i = 0; i < stages; ++i) {
            const double values[4] = {before.wall[i], now.wall[i], before.cpu[i], now.cpu[i]};
            std::printf("%-44s %8.2f %8.2f %8.2f %8.2f\n", names[i], values[0], values[1],
                        values[2], values[3]);
            for (int k = 0; k < 4; ++k) {
                sums[k] += values[k];
            }
        }
        std::printf("%-44s %8.2f %8.2f %8.2f %8.2f\n", "sum, one stage after the other", sums[0],
                    sums[1], sums[2], sums[3]);
        std::printf("%-44s %8s %8.2f %8s %8.2f\n", "decode both and prepare, overlapped", "",
                    overlappedMs, "", overlappedCpu);
        std::printf("%-44s %8s %8.2f %8s %8.2f\n", "swap and PNG, strips made during the swap", "",
                    swapToPngMs, "", swapToPngCpu);
        // Starts from the "now" sum and swaps in the overlapped figures for the stages they
        // replace. Example: sum 100, decodes 10 + 20, prepare 5, overlapped 22, swap 40, PNG 15,
        // swap-to-PNG 45 give 100 - 35 + 22 - 55 + 45 = 77 ms.
        std::printf("%-44s %8s %8.2f\n\n", "sum, as the worker runs it", "",
                    sums[1] - now.wall[decodeSource] - now.wall[decodeTarget] -
                        now.wall[prepare] + overlappedMs - now.wall[swap] - now.wall[pngStage] +
                        swapToPngMs);

        // PNG choices: size against time on the swapped result.
        struct Choice {
            const char* name;
            queue::PngSettings settings;
        };
        using F = queue::PngSettings::Filter;
        // hardware_concurrency may report 0 when unknown; the max keeps the thread count at 1 or
        // more.
        const int cores = static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
        // The values follow the names: filter, zlib level, zlib strategy, then thread count. The
        // last flag is true only for the rows named for our Huffman coder, which pass 0 as the
        // strategy.
        const std::vector<Choice> choices = {
            {"none, level 1, default strategy, 1 thread", {F::none, 1, Z_DEFAULT_STRATEGY, 1, false}},
            {"sub, level 1, default strategy, 1 thread", {F::sub, 1, Z_DEFAULT_STRATEGY, 1, false}},
            {"up, level 1, default strategy, 1 thread", {F::up, 1, Z_DEFAULT_STRATEGY, 1, false}},
            {"paeth, level 1, default strategy, 1 thread", {F::paeth, 1, Z_DEFAULT_STRATEGY, 1, false}},
            {"none, level 1, RLE, 1 thread", {F::none, 1, Z_RLE, 1, false}},
            {"sub, level 1, RLE, 1 thread", {F::sub, 1, Z_RLE, 1, false}},
            {"up, level 1, RLE, 1 thread", {F::up, 1, Z_RLE, 1, false}},
            {"paeth, level 1, RLE, 1 thread", {F::paeth, 1, Z_RLE, 1, false}},
            {"sub, level 1, Huffman only, 1 thread", {F::sub, 1, Z_HUFFMAN_ONLY, 1, false}},
            {"up, level 1, Huffman only, 1 thread", {F::up, 1, Z_HUFFMAN_ONLY, 1, false}},
            {"paeth, level 1, Huffman only, 1 thread", {F::paeth, 1, Z_HUFFMAN_ONLY, 1, false}},
            {"up, level 6, default strategy, 1 thread", {F::up, 6, Z_DEFAULT_STRATEGY, 1, false}},
            {"up, level 1, RLE, a thread per core", {F::up, 1, Z_RLE, cores, false}},
            {"paeth, level 1, RLE, a thread per core", {F::paeth, 1, Z_RLE, cores, false}},
            {"up, level 1, default, a thread per core", {F::up, 1, Z_DEFAULT_STRATEGY, cores, false}},
            {"up, Huffman only, a thread per core", {F::up, 1, Z_HUFFMAN_ONLY, cores, false}},
            {"up, our Huffman coder, 1 thread", {F::up, 1, 0, 1, true}},
            {"sub, our Huffman coder, 1 thread", {F::sub, 1, 0, 1, true}},
            {"paeth, our Huffman coder, 1 thread", {F::paeth, 1, 0, 1, true}},
            {"up, our Huffman coder, a thread per core (ours)", {F::up, 1, 0, cores, true}},
            {"paeth, Huffman only, a thread per core", {F::paeth, 1, Z_HUFFMAN_ONLY, cores, false}},
        };
        // CPU time beside the wall clock: on a loaded machine it is the steadier figure.
        std::vector<uchar> opencv;
        // CPU time is taken around the whole medianOf call. It is divided by rounds, as
        // lastCpuPerRound would be.
        double cpuBefore = cpuMilliseconds();
        const double opencvMs = medianOf(rounds, [&] { cv::imencode(".png", result, opencv); });
        std::printf("%-48s %8s %8s %10s\n", "PNG choice", "ms", "CPU ms", "KiB");
        std::printf("%-48s %8.2f %8.2f %10.0f\n", "OpenCV's imencode (before)", opencvMs,
                    (cpuMilliseconds() - cpuBefore) / rounds, opencv.size() / 1024.0);
        for (const auto& choice : choices) {
            std::string bytes;
            cpuBefore = cpuMilliseconds();
            const double ms =
                medianOf(rounds, [&] { bytes = queue::encodePng(result, choice.settings); });
            std::printf("%-48s %8.2f %8.2f %10.0f\n", choice.name, ms,
                        (cpuMilliseconds() - cpuBefore) / rounds, bytes.size() / 1024.0);
        }
        // Three bytes per pixel of the 8-bit colour result. For 1920 by 1080 that is 1920 * 1080 *
        // 3 / 1024 = 6075 KiB, the yardstick for the sizes above.
        std::printf("(raw pixels: %.0f KiB)\n\n", result.total() * 3 / 1024.0);
    }

    // The whole path against the real service.
    TempDir data;
    // The server keeps its data under a temporary directory that TempDir owns.
    auto server = ServerProcess::start(data.path() / "data");
    if (!server) {
        std::fprintf(stderr, "the server did not start (PELLORA_SERVER_BIN?)\n");
        return 1;
    }
    ServiceClient setup(*server);
    // Signs up once and uses that token for the uploads here and as a default header on each
    // client below.
    const auto token = setup.signUp();
    setup.useToken(token);
    auto sourceUpload = setup.upload("/upload_source_image", "image", "s.jpg", sourceBytes);
    auto targetUpload = setup.upload("/upload_target_image", "image", "t.jpg", targetBytes);
    if (!sourceUpload || sourceUpload->status != 200 || !targetUpload ||
        targetUpload->status != 200) {
        std::fprintf(stderr, "uploads failed: %s\n", errorText(targetUpload).c_str());
        return 1;
    }
    // The upload replies list face paths. The base name of the first one is the number the swap
    // forms refer to.
    const auto sourceNum = baseName(facePaths(sourceUpload->body).at(0));
    const auto targetNum = baseName(facePaths(targetUpload->body).at(0));
    // Once as httplib's client sends by default (Nagle's algorithm on: a request's last segment
    // can wait for the server's delayed acknowledgement) and once with it off, as Qt's network
    // access, the app's client, opens its HTTP connections.
    for (const bool noDelay : {false, true}) {
        httplib::Client client = server->client();
        client.set_default_headers({{"token", token}});
        // Keep-alive reuses one connection across all rounds, so the figures leave out connection
        // setup.
        client.set_keep_alive(true);
        client.set_tcp_nodelay(noDelay);
        // A form the service refuses as soon as it has read it: what the exchange alone costs.
        std::vector<double> refused;
        for (int i = 0; i < rounds; ++i) {
            const auto start = Clock::now();
            // The type "Nothing" makes the service answer 400 as soon as it has read the form. Any
            // other answer stops the run, since the figure would then not be the bare exchange.
            auto answer = client.Post("/start_swap", httplib::MultipartFormDataItems{
                                                         {"type_swap", "Nothing", "", ""},
                                                         {"source_num", sourceNum, "", ""}});
            if (!answer || answer->status != 400) {
                std::fprintf(stderr, "a bad form was not refused\n");
                return 1;
            }
            refused.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        std::printf("client's TCP_NODELAY %s: a form refused at once, answered in %.2f ms "
                    "(median; best %.2f)\n",
                    noDelay ? "on " : "off", median(refused),
                    *std::ranges::min_element(refused));
        std::vector<double> toStarted, toDone, toFirstByte, polls;
        // Server CPU is read before and after the task rounds and divided by rounds. It covers
        // each start, every status check and each result download, but not the refused forms
        // above.
        const double serverCpuBefore = processCpuMilliseconds(server->pid());
        for (int i = 0; i < rounds; ++i) {
            const httplib::MultipartFormDataItems items{{"source_num", sourceNum, "", ""},
                                                        {"target_num", targetNum, "", ""},
                                                        {"type_swap", "ImageToImage", "", ""},
                                                        {"realistic", "false", "", ""},
                                                        {"enhancement", "false", "", ""}};
            const auto start = Clock::now();
            const auto since = [&] {
                return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            };
            auto started = client.Post("/start_swap", items);
            if (!started || started->status != 200) {
                std::fprintf(stderr, "start_swap failed: %s\n", errorText(started).c_str());
                return 1;
            }
            toStarted.push_back(since());
            const auto taskId =
                nlohmann::json::parse(started->body).at("task_id").get<std::int64_t>();
            const std::string query = "?task_id=" + std::to_string(taskId);
            int asked = 0;
            // Polls back to back without sleeping. "Done" is therefore seen one round trip after
            // the server reaches it, and asked counts every check.
            for (;;) {
                auto res = client.Get(("/check_status" + query).c_str());
                ++asked;
                // A failed request or a non-200 reply becomes "(failed)" and ends the run, as
                // Error and NotFound do. Any other status keeps the loop polling.
                const std::string status =
                    res && res->status == 200
                        ? nlohmann::json::parse(res->body).at("status").get<std::string>()
                        : "(failed)";
                if (status == "Done") {
                    break;
                }
                if (status == "Error" || status == "NotFound" || status == "(failed)") {
                    std::fprintf(stderr, "the task ended as %s\n", status.c_str());
                    return 1;
                }
            }
            toDone.push_back(since());
            double firstByte = 0;
            size_t received = 0;
            // The first callback runs when the reply's headers arrive, so firstByte is measured
            // then. The second counts the body's bytes without keeping them, and an empty body
            // counts as a failure.
            auto res = client.Get(
                ("/get_result" + query).c_str(),
                [&](const httplib::Response&) {
                    firstByte = since();
                    return true;
                },
                [&](const char*, size_t length) {
                    received += length;
                    return true;
                });
            if (!res || res->status != 200 || received == 0) {
                std::fprintf(stderr, "get_result failed\n");
                return 1;
            }
            toFirstByte.push_back(firstByte);
            // Stored as a double so the same median helper serves for the number of checks.
            polls.push_back(asked);
        }
        std::printf("service, 1080p photo, client's TCP_NODELAY %s: \"/start_swap\" sent to its "
                    "answer %.1f ms, to \"Done\" %.1f ms, to the first byte of \"/get_result\" "
                    "%.1f ms (median; best %.1f, worst %.1f; %.0f status checks); the server's "
                    "CPU per task %.1f ms\n",
                    noDelay ? "on " : "off", median(toStarted), median(toDone),
                    median(toFirstByte), *std::ranges::min_element(toFirstByte),
                    *std::ranges::max_element(toFirstByte), median(polls),
                    (processCpuMilliseconds(server->pid()) - serverCpuBefore) / rounds);
    }
    // Removes the stage directory. In a --service-only run it was never made, and remove_all on a
    // missing path does nothing.
    fs::remove_all(dir);
    return 0;
}
