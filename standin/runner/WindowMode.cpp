// The runner's window mode: the host's Dear ImGui frames in a real window.
#include "WindowMode.h"

#include <GLFW/glfw3.h>

#include <chrono>
#include <iostream>
#include <thread>
#include <vector>

#include "CanvasToOverlay.h"
#include "imgui.h"
#include "imgui_impl_glfw.h"
#include "imgui_impl_opengl3.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

namespace standin {
namespace {

// The fixed, non-resizable window takes the host UI's display size, and the canvas is set to the
// same size, so canvas coordinates are window pixels.
constexpr int kWidth = static_cast<int>(UiContext::kDisplayWidth);
constexpr int kHeight = static_cast<int>(UiContext::kDisplayHeight);

// A plain stand-in for the game behind the windows: sky, stands and a pitch.
void DrawBackdrop(ImDrawList* list, ImVec2 size) {
    // The horizon sits at 45% of the height: a 720-pixel display puts it at 324.
    const float horizon = size.y * 0.45f;
    list->AddRectFilledMultiColor(ImVec2(0, 0), ImVec2(size.x, horizon), IM_COL32(36, 62, 112, 255),
                                  IM_COL32(36, 62, 112, 255), IM_COL32(120, 150, 190, 255),
                                  IM_COL32(120, 150, 190, 255));
    // A 40-pixel band just above the horizon stands in for the stands.
    list->AddRectFilled(ImVec2(0, horizon - 40), ImVec2(size.x, horizon),
                        IM_COL32(40, 40, 52, 255));
    list->AddRectFilled(ImVec2(0, horizon), size, IM_COL32(30, 34, 44, 255));
    // A trapezoid spanning 20% to 80% of the width at the horizon and -10% to 110% at the bottom
    // edge gives the pitch its perspective. The parts beyond the screen are simply not seen.
    const ImVec2 pitch[4] = {ImVec2(size.x * 0.2f, horizon), ImVec2(size.x * 0.8f, horizon),
                             ImVec2(size.x * 1.1f, size.y), ImVec2(size.x * -0.1f, size.y)};
    list->AddConvexPolyFilled(pitch, 4, IM_COL32(46, 112, 58, 255));
    list->AddLine(ImVec2(size.x * 0.5f, horizon), ImVec2(size.x * 0.5f, size.y),
                  IM_COL32(230, 230, 230, 160), 3.0f);
    list->AddCircle(ImVec2(size.x * 0.5f, horizon + (size.y - horizon) * 0.45f), size.y * 0.12f,
                    IM_COL32(230, 230, 230, 160), 48, 3.0f);
}

bool WritePng(const std::filesystem::path& file, int width, int height) {
    // The size is computed in size_t so that width*height*4 cannot overflow int.
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Reads the back buffer, so this must run after rendering and before glfwSwapBuffers.
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // OpenGL's rows run bottom-up.
    stbi_flip_vertically_on_write(1);
    return stbi_write_png(file.c_str(), width, height, 4, pixels.data(), width * 4) != 0;
}

// Plugs into the host UI's frame cycle. BeforeNewFrame starts the GLFW and OpenGL backend frames.
// BeforeRender paints the backdrop and canvas overlay into the background list, beneath every
// window. AfterRender draws, writes any due screenshot and swaps.
class GlfwFrameDriver final : public UiFrameDriver {
public:
    GlfwFrameDriver(GLFWwindow* window, const WindowModeOptions& options)
        : window_(window), options_(options) {}

    void BeforeNewFrame() override {
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
    }

    void BeforeRender() override {
        ImDrawList* background = ImGui::GetBackgroundDrawList();
        DrawBackdrop(background, ImGui::GetIO().DisplaySize);
        // The overlay source is called every frame, so it always shows the latest canvas drawing.
        if (options_.overlay) DrawCanvasOverlay(background, options_.overlay(), textures_);
    }

    void AfterRender() override {
        int width = 0, height = 0;
        glfwGetFramebufferSize(window_, &width, &height);
        glViewport(0, 0, width, height);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        // frames_ counts from 1, so with frames = 60 the 60th rendered frame is the one written.
        ++frames_;
        TakeAskedScreenshot(width, height);
        if (options_.screenshot && frames_ == options_.frames) {
            // Read before the swap, while the back buffer holds this frame.
            if (WritePng(*options_.screenshot, width, height)) {
                std::cout << "[host] screenshot: " << options_.screenshot->string() << std::endl;
            } else {
                std::cerr << "zevra-host: cannot write " << options_.screenshot->string() << "\n";
            }
            // Set whether or not the write succeeded, so the loop ends and the window closes
            // either way.
            done_ = true;
        }
        glfwSwapBuffers(window_);
    }

    bool Done() const { return done_; }

private:
    // A screenshot asked for is taken a few frames later: a window that has
    // just opened needs a frame or two to find its size.
    void TakeAskedScreenshot(int width, int height) {
        if (!options_.screenshots) return;
        auto file = options_.screenshots->Next();
        if (!file) {
            // With nothing pending the settle count resets, so the next request waits its own
            // frames.
            askedAt_ = -1;
            return;
        }
        if (askedAt_ < 0) askedAt_ = frames_;
        // A request first seen at frame 10 is written at frame 13 (kSettleFrames is 3).
        if (frames_ - askedAt_ < kSettleFrames) return;
        const bool ok = WritePng(*file, width, height);
        if (!ok) std::cerr << "zevra-host: cannot write " << file->string() << "\n";
        askedAt_ = -1;
        // This pops the request and wakes the Take waiting for it.
        options_.screenshots->Written(ok);
    }

    static constexpr int kSettleFrames = 3;
    int askedAt_ = -1;

    GLFWwindow* window_;
    // Held by reference: the options must outlive the driver, as RunWindowMode's parameter does.
    const WindowModeOptions& options_;
    OverlayTextures textures_;
    int frames_ = 0;
    bool done_ = false;
};

}  // namespace

CanvasOverlaySource HostCanvasOverlay(StandinHost& host) {
    // Captures the host by reference, so the source must not outlive it. Each call converts the
    // host's current LastCanvas afresh.
    return [&host] { return ToOverlayFrame(host.LastCanvas()); };
}

bool RunWindowMode(StandinHost& host, const WindowModeOptions& options, std::atomic<bool>& stop) {
    if (!glfwInit()) {
        std::cerr << "zevra-host: cannot open a window (no display?)\n";
        // Closing wakes any waiting Take, so it returns false now instead of at its deadline.
        if (options.screenshots) options.screenshots->Close();
        return false;
    }
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(kWidth, kHeight, "zevra-host", nullptr, nullptr);
    if (!window) {
        std::cerr << "zevra-host: cannot create an OpenGL 3 window\n";
        glfwTerminate();
        if (options.screenshots) options.screenshots->Close();
        return false;
    }
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);
    host.SetCanvasSize(Vector2{kWidth, kHeight});

    UiContext& ui = host.Ui();
    // The ImGui backends act on the current context, which must be the host UI's own.
    ImGui::SetCurrentContext(reinterpret_cast<ImGuiContext*>(ui.Handle()));
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL3_Init("#version 130");
    {
        GlfwFrameDriver driver(window, options);
        // From here host.DrawFrame goes through this driver's hooks. It is unhooked before the
        // driver goes out of scope.
        ui.SetFrameDriver(&driver);
        // Paced at 60 frames a second, whether or not the display waits.
        const auto period = std::chrono::nanoseconds(1'000'000'000 / 60);
        auto next = std::chrono::steady_clock::now();
        while (!stop && !glfwWindowShouldClose(window) && !driver.Done()) {
            glfwPollEvents();
            host.DrawFrame();
            next += period;
            std::this_thread::sleep_until(next);
        }
        ui.SetFrameDriver(nullptr);
    }
    // Wakes any Take still waiting once the window is gone.
    if (options.screenshots) options.screenshots->Close();
    // Makes the host UI context current for the backend shutdowns.
    ImGui::SetCurrentContext(reinterpret_cast<ImGuiContext*>(ui.Handle()));
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    glfwDestroyWindow(window);
    glfwTerminate();
    return true;
}

}  // namespace standin
