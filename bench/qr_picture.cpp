// What the Receive screen's QR code costs when it is made, once for each address and
// content scale: the encoding, the pixels at each scale, and their upload to a GL
// texture as the window shell makes it (nearest filtering, RGBA). The upload runs in a
// hidden window's GL context on the display in DISPLAY, and is skipped without one.
// Prints the picture's size in pixels and bytes at each scale first.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <GLFW/glfw3.h>

#include "app/qr_code.h"
#include "shell/window_system.h"

namespace {

// An address as the wallet makes them: its 32 hex digits after the prefix.
const std::string URI = payment_uri("ZELK_0123456789abcdef0123456789abcdef");
constexpr float SCALES[] = {1.0f, 1.5f, 2.0f};

GLFWwindow* gl_window = nullptr;

Picture made_picture(float scale)
{
    std::optional<QrModules> modules = encode_qr(URI);
    return modules ? qr_picture(*modules, qr_module_pixels(scale)) : Picture{};
}

void encode(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(encode_qr(URI));
}

void pixels(benchmark::State& state, float scale)
{
    QrModules modules = *encode_qr(URI);
    for (auto _ : state) benchmark::DoNotOptimize(qr_picture(modules, qr_module_pixels(scale)));
}

// What the screen asks for when the address or the scale changes.
void encode_and_pixels(benchmark::State& state, float scale)
{
    for (auto _ : state) benchmark::DoNotOptimize(made_picture(scale));
}

// A texture made as the shell makes it and deleted, the GL pipeline drained so that the
// upload is in the time.
void upload_once(const Picture& picture)
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, picture.width, picture.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 picture.rgba.data());
    glFinish();
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &texture);
}

void upload(benchmark::State& state, float scale)
{
    if (!gl_window) {
        state.SkipWithError("no GL context: no display");
        return;
    }
    Picture picture = made_picture(scale);
    for (auto _ : state) upload_once(picture);
}

void open_gl_window()
{
    choose_window_system();
    if (!glfwInit()) return;
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    gl_window = glfwCreateWindow(64, 64, "QR upload", nullptr, nullptr);
    if (gl_window) glfwMakeContextCurrent(gl_window);
}

}  // namespace

int main(int argc, char** argv)
{
    for (float scale : SCALES) {
        Picture picture = made_picture(scale);
        std::printf("scale %.1f: %d px modules, %d x %d pixels, %zu bytes RGBA\n", scale, qr_module_pixels(scale),
                    picture.width, picture.height, picture.rgba.size());
    }
    open_gl_window();
    std::printf("GL: %s\n", gl_window ? reinterpret_cast<const char*>(glGetString(GL_RENDERER)) : "none");
    // The wallet uploads each picture once: the first upload of each size, as it comes.
    for (float scale : SCALES) {
        if (!gl_window) break;
        Picture picture = made_picture(scale);
        auto started = std::chrono::steady_clock::now();
        upload_once(picture);
        auto took = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started);
        std::printf("first upload at scale %.1f: %.1f us\n", scale, took.count());
    }
    std::fflush(stdout);

    auto spread = [](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMicrosecond)
            ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
            ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
    };
    spread(benchmark::RegisterBenchmark("qr/encode", encode));
    for (float scale : SCALES) {
        std::string at = "/" + std::to_string(scale).substr(0, 3);
        spread(benchmark::RegisterBenchmark(("qr/pixels" + at).c_str(), pixels, scale));
        spread(benchmark::RegisterBenchmark(("qr/encode_and_pixels" + at).c_str(), encode_and_pixels, scale));
        spread(benchmark::RegisterBenchmark(("qr/upload" + at).c_str(), upload, scale));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (gl_window) glfwDestroyWindow(gl_window);
    glfwTerminate();
    return 0;
}
