// The typed password forgotten: wiped from the field and from each copy Dear
// ImGui keeps of it, in a context without a window.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <memory>
#include <string>

#include "agent/agent_window.hpp"

namespace velorn::agent {
namespace {

template <class T>
bool all_zero(const T* data, int capacity) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    return std::all_of(bytes, bytes + static_cast<std::size_t>(capacity) * sizeof(T),
                       [](unsigned char byte) { return byte == 0; });
}

TEST(ForgetPassword, WipesTheFieldAndEveryCopyDearImGuiKeeps) {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(400, 300);
    io.DeltaTime = 1.0f / 60;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
    // Made by new, as the agent makes it, for the page of its own.
    const std::unique_ptr<PasswordField> field(new PasswordField());
    const auto frame = [&field](bool focus) {
        ImGui::NewFrame();
        ImGui::Begin("agent");
        if (focus) ImGui::SetKeyboardFocusHere();
        ImGui::InputText("##password", field->text.data(), field->text.size(),
                         ImGuiInputTextFlags_Password);
        ImGui::End();
        ImGui::Render();
    };
    // The focus asked for is taken in the frame after.
    frame(true);
    frame(false);
    for (const char c : std::string("hunter2")) io.AddInputCharacter(c);
    frame(false);
    ASSERT_STREQ(field->text.data(), "hunter2");
    // Typed but not yet taken by a frame.
    io.AddInputCharacter('x');
    ImGuiInputTextState& state = ImGui::GetCurrentContext()->InputTextState;
    ASSERT_NE(state.ID, 0u);
    ASSERT_FALSE(all_zero(state.TextW.Data, state.TextW.Capacity));
    field->focus_wanted = false;

    forget_password(*field);
    EXPECT_TRUE(all_zero(field->text.data(), static_cast<int>(field->text.size())));
    EXPECT_TRUE(field->focus_wanted);
    EXPECT_TRUE(all_zero(state.TextW.Data, state.TextW.Capacity));
    EXPECT_TRUE(all_zero(state.TextA.Data, state.TextA.Capacity));
    EXPECT_TRUE(all_zero(state.InitialTextA.Data, state.InitialTextA.Capacity));
    EXPECT_TRUE(all_zero(&state.Stb, 1));
    EXPECT_EQ(state.ID, 0u);
    EXPECT_TRUE(all_zero(io.InputQueueCharacters.Data, io.InputQueueCharacters.Capacity));
    ImGui::DestroyContext();
}

}  // namespace
}  // namespace velorn::agent
