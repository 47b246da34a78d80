// The memory floor of any OpenGL window that draws text: a GLFW window that
// draws textured, blended quads with one GLSL 130 shader and one texture
// every 250 ms, with the shader compiler released and the heap trimmed after
// the first frame. Nothing a panel could shed is left: what the panel holds
// above this is its own.
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <GLFW/glfw3.h>
#include <malloc.h>
#include <stdint.h>
#include <stdlib.h>

static const char* vertex_source =
    "#version 130\n"
    "in vec2 position;\n"
    "in vec2 uv;\n"
    "out vec2 frag_uv;\n"
    "void main() { frag_uv = uv; gl_Position = vec4(position, 0.0, 1.0); }\n";
static const char* fragment_source =
    "#version 130\n"
    "uniform sampler2D atlas;\n"
    "in vec2 frag_uv;\n"
    "out vec4 colour;\n"
    "void main() { colour = vec4(1.0, 1.0, 1.0, texture(atlas, frag_uv).a); }\n";

static GLuint compiled(GLenum kind, const char* source) {
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, NULL);
    glCompileShader(shader);
    return shader;
}

int main(void) {
    if (!glfwInit()) return 1;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    GLFWwindow* window = glfwCreateWindow(430, 560, "Floor", NULL, NULL);
    if (!window) return 1;
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);

    GLuint program = glCreateProgram();
    GLuint vertex = compiled(GL_VERTEX_SHADER, vertex_source);
    GLuint fragment = compiled(GL_FRAGMENT_SHADER, fragment_source);
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glBindAttribLocation(program, 0, "position");
    glBindAttribLocation(program, 1, "uv");
    glLinkProgram(program);
    glDetachShader(program, vertex);
    glDetachShader(program, fragment);
    glDeleteShader(vertex);
    glDeleteShader(fragment);

    // A glyph-atlas-sized texture of one channel, as text needs.
    enum { atlas_size = 512 };
    uint8_t* pixels = malloc(atlas_size * atlas_size);
    if (!pixels) return 1;
    for (int i = 0; i < atlas_size * atlas_size; ++i) pixels[i] = (uint8_t)(i * 7);
    GLuint texture;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, atlas_size, atlas_size, 0, GL_ALPHA, GL_UNSIGNED_BYTE,
                 pixels);
    free(pixels);

    // A few rows of quads, as a panel's lines of text would be.
    enum { quads = 64 };
    float vertices[quads * 6 * 4];
    for (int q = 0; q < quads; ++q) {
        const float x = -0.9f + 0.22f * (float)(q % 8), y = 0.9f - 0.2f * (float)(q / 8);
        const float corners[6][4] = {
            {x, y, 0, 0}, {x + 0.2f, y, 1, 0},         {x + 0.2f, y - 0.15f, 1, 1},
            {x, y, 0, 0}, {x + 0.2f, y - 0.15f, 1, 1}, {x, y - 0.15f, 0, 1}};
        for (int v = 0; v < 6; ++v)
            for (int c = 0; c < 4; ++c) vertices[(q * 6 + v) * 4 + c] = corners[v][c];
    }
    GLuint array, buffer;
    glGenVertexArrays(1, &array);
    glBindVertexArray(array);
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), (void*)0);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), (void*)(2 * sizeof(float)));

    int first = 1;
    while (!glfwWindowShouldClose(window)) {
        glfwWaitEventsTimeout(0.25);
        int width, height;
        glfwGetFramebufferSize(window, &width, &height);
        glViewport(0, 0, width, height);
        glClearColor(0.06f, 0.06f, 0.06f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glUseProgram(program);
        glDrawArrays(GL_TRIANGLES, 0, quads * 6);
        glfwSwapBuffers(window);
        if (first) {
            glReleaseShaderCompiler();
            malloc_trim(0);
            first = 0;
        }
    }
    glfwTerminate();
    return 0;
}
