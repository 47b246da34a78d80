// The yardstick for the panel's idle cost: a plain Dear ImGui loop in the
// same window that renders and swaps every 250 ms whether anything changed
// or not.
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

// Sets up GLFW, its OpenGL context, the ImGui context and the two ImGui backends in that order,
// since each step needs the one before. Every pass then waits, builds the same widgets, renders
// and swaps, with no check for changes.
int main() {
    if (!glfwInit()) return 1;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    GLFWwindow* window = glfwCreateWindow(430, 560, "Plain loop", nullptr, nullptr);
    if (!window) return 1;
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);
    ImGui::CreateContext();
    // With no ini file name ImGui neither loads nor saves window state, so earlier runs cannot
    // alter this one.
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::StyleColorsDark();
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL3_Init("#version 130");
    while (!glfwWindowShouldClose(window)) {
        // An event ends the wait early, so input adds frames; 0.25 s is the longest wait.
        glfwWaitEventsTimeout(0.25);
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        // DisplaySize is current here because the GLFW backend's NewFrame has already run.
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("##panel", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::Text("Velorn");
        ImGui::Text("Status");
        ImGui::Button("Connect", ImVec2(180, 44));
        ImGui::Button("Refresh");
        ImGui::Separator();
        ImGui::Text("Footer");
        ImGui::End();
        ImGui::Render();
        int width, height;
        glfwGetFramebufferSize(window, &width, &height);
        glViewport(0, 0, width, height);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        glfwSwapBuffers(window);
    }
    // The backends go first, while both the ImGui context and the OpenGL context still exist.
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    glfwTerminate();
    return 0;
}
