/*
 * Draws a frame with OpenGL 3.3 or GLES 3.0: the scene's meshes first, then the UI over them.
 * CreateGlRenderBackend makes the object and runs Init, which compiles the two programs and sets
 * up the UI buffers; Render then clears the target, calls DrawScene when there is a camera, and
 * calls DrawUi. Meshes and pictures are uploaded when first drawn and cached by id or name until
 * the destructor. GL state carries over between the steps, so their order matters. A current
 * context is needed throughout, in the destructor too.
 */
#include <epoxy/gl.h>

#include <glm/gtc/type_ptr.hpp>
#include <map>
#include <unordered_map>

#include "base/Log.hpp"
#include "engine/render/Material.hpp"
#include "engine/render/Mesh.hpp"
#include "engine/render/RenderBackend.hpp"
#include "engine/render/SceneView.hpp"
#include "engine/render/UiAtlas.hpp"
#include "engine/render/UiPass.hpp"
#include "engine/ui/Sprite.hpp"

namespace {
// The shader bodies use only what GLSL 3.30 and GLSL ES 3.00 share; the version line is
// chosen for the context.
const char* MeshVertexShader = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
uniform mat4 uModel;
uniform mat4 uViewProjection;
uniform mat3 uNormalMatrix;
uniform vec4 uTiling;
out vec3 vNormal;
out vec2 vUv;
void main() {
    vNormal = uNormalMatrix * aNormal;
    vUv = aUv * uTiling.xy + uTiling.zw;
    gl_Position = uViewProjection * uModel * vec4(aPosition, 1.0);
}
)";
// Interpolation between vertices shortens the normal, so it is normalised again. uLightDirection
// points the way the light travels, hence the minus; faces turned away get 0 and keep the ambient
// part. Lighting leaves alpha alone, so it can drive the blending.
const char* MeshFragmentShader = R"(
in vec3 vNormal;
in vec2 vUv;
uniform vec4 uColor;
uniform sampler2D uTexture;
uniform vec3 uLightDirection;
uniform vec3 uLightColor;
uniform vec3 uAmbient;
out vec4 fragColor;
void main() {
    vec3 n = normalize(vNormal);
    float diffuse = max(dot(n, -uLightDirection), 0.0);
    vec4 albedo = uColor * texture(uTexture, vUv);
    fragColor = vec4(albedo.rgb * (uAmbient + uLightColor * diffuse), albedo.a);
}
)";
// UI positions are pixels with (0, 0) at the bottom left: on a screen 800 wide, x = 200 becomes
// 200 / 800 * 2 - 1 = -0.5 in clip space. Depth is a constant 0, so draw order decides what lies
// on top.
const char* UiVertexShader = R"(
layout(location = 0) in vec2 aPosition;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
uniform vec2 uScreen;
out vec2 vUv;
out vec4 vColor;
void main() {
    vUv = aUv;
    vColor = aColor;
    gl_Position = vec4(aPosition / uScreen * 2.0 - 1.0, 0.0, 1.0);
}
)";
const char* UiFragmentShader = R"(
in vec2 vUv;
in vec4 vColor;
uniform sampler2D uTexture;
out vec4 fragColor;
void main() {
    fragColor = vColor * texture(uTexture, vUv);
}
)";

// Returns 0 on failure, with the compiler's log in error; GL does not use 0 as a shader name, so
// callers can test the result.
GLuint Compile(GLenum type, const std::string& source, std::string& error) {
    GLuint shader = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetShaderInfoLog(shader, sizeof log - 1, nullptr, log);
        error = std::string("shader: ") + log;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// The header goes in front of both sources because GLSL wants the version line first.
GLuint Program(const std::string& header, const char* vertex, const char* fragment, std::string& error) {
    GLuint vs = Compile(GL_VERTEX_SHADER, header + vertex, error);
    if (!vs) return 0;
    GLuint fs = Compile(GL_FRAGMENT_SHADER, header + fragment, error);
    if (!fs) {
        glDeleteShader(vs);
        return 0;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // A deleted shader that is still attached lives until the program goes, so both names can be
    // given up right after linking.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetProgramInfoLog(program, sizeof log - 1, nullptr, log);
        error = std::string("shader link: ") + log;
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

struct GpuMesh {
    GLuint vao = 0, vbo = 0, ibo = 0;
    GLsizei count = 0;
};

// Rows are uploaded as given; `flip` uploads them bottom-up so a mesh's v = 0 is the
// picture's bottom edge.
GLuint Texture(int width, int height, const uint8_t* pixels, bool repeat, bool mipmaps, bool flip = false) {
    std::vector<uint8_t> flipped;
    if (flip) {
        flipped.resize(size_t(width) * height * 4);
        // Row y takes source row height - 1 - y: with 4 rows, row 0 takes row 3.
        for (int y = 0; y < height; ++y)
            std::copy_n(pixels + size_t(height - 1 - y) * width * 4, size_t(width) * 4,
                        &flipped[size_t(y) * width * 4]);
        pixels = flipped.data();
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    GLint wrap = repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    if (mipmaps) {
        glGenerateMipmap(GL_TEXTURE_2D);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    } else {
        // The default minifying filter reads mipmaps; a texture without them would be incomplete
        // and sample as black.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    }
    return texture;
}

class GlRenderBackend final : public IRenderBackend {
public:
    bool Init(std::string& error) {
        const bool desktop = epoxy_is_desktop_gl();
        int version = epoxy_gl_version();
        // epoxy gives the version as major * 10 + minor, so 33 is 3.3.
        if (desktop ? version < 33 : version < 30) {
            error = "OpenGL 3.3 or GLES 3.0 is needed, the context has " + std::to_string(version / 10) +
                    "." + std::to_string(version % 10);
            return false;
        }
        std::string header = desktop ? "#version 330 core\n" : "#version 300 es\nprecision highp float;\n";
        _meshProgram = Program(header, MeshVertexShader, MeshFragmentShader, error);
        if (!_meshProgram) return false;
        _uiProgram = Program(header, UiVertexShader, UiFragmentShader, error);
        if (!_uiProgram) return false;
        auto at = [&](const char* name) { return glGetUniformLocation(_meshProgram, name); };
        // Filled by position, so the order must match the fields of MeshUniforms.
        _mesh = {at("uModel"),   at("uViewProjection"), at("uNormalMatrix"), at("uTiling"), at("uColor"),
                 at("uTexture"), at("uLightDirection"), at("uLightColor"),   at("uAmbient")};
        _uiScreen = glGetUniformLocation(_uiProgram, "uScreen");
        _uiTexture = glGetUniformLocation(_uiProgram, "uTexture");
        const uint8_t white[4] = {255, 255, 255, 255};
        // Bound where a picture is absent: multiplying by white leaves the colour as it is.
        _white = Texture(1, 1, white, true, false);

        glGenVertexArrays(1, &_uiVao);
        glGenBuffers(1, &_uiVbo);
        glGenBuffers(1, &_uiIbo);
        glBindVertexArray(_uiVao);
        glBindBuffer(GL_ARRAY_BUFFER, _uiVbo);
        // The index buffer binding is stored in the bound vertex array, and an attribute pointer
        // takes the buffer bound to GL_ARRAY_BUFFER at that moment, so the bindings come before
        // the attributes.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _uiIbo);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(UiVertex),
                              (void*)offsetof(UiVertex, position));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(UiVertex), (void*)offsetof(UiVertex, uv));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(UiVertex),
                              (void*)offsetof(UiVertex, color));
        glBindVertexArray(0);
        Log::Info("renderer: {} ({})", reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
                  reinterpret_cast<const char*>(glGetString(GL_VERSION)));
        return true;
    }

    ~GlRenderBackend() override {
        for (auto& [id, m] : _meshes) {
            glDeleteVertexArrays(1, &m.vao);
            glDeleteBuffers(1, &m.vbo);
            glDeleteBuffers(1, &m.ibo);
        }
        // Names without a picture map to _white, which may thus be deleted several times; GL
        // ignores names it no longer knows.
        for (auto& [name, t] : _textures) glDeleteTextures(1, &t);
        glDeleteTextures(1, &_white);
        if (_atlas) glDeleteTextures(1, &_atlas);
        glDeleteVertexArrays(1, &_uiVao);
        glDeleteBuffers(1, &_uiVbo);
        glDeleteBuffers(1, &_uiIbo);
        glDeleteProgram(_meshProgram);
        glDeleteProgram(_uiProgram);
    }

    bool Draws() const override { return true; }

    void Render(const SceneView& scene, const UiMesh& ui, UiAtlas& atlas, int width, int height) override {
        _stats = {};
        _width = width;
        _height = height;
        glViewport(0, 0, width, height);
        // glClear obeys the scissor box and the depth mask, so both are reset before it; otherwise
        // parts of the last frame could stay.
        glDisable(GL_SCISSOR_TEST);
        glDepthMask(GL_TRUE);
        const Color& bg = scene.background;
        glClearColor(bg.r, bg.g, bg.b, 1);
        glClearDepthf(1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        if (scene.hasCamera) DrawScene(scene);
        DrawUi(ui, atlas);
        glBindVertexArray(0);
    }

    Bitmap ReadPixels() override {
        Bitmap out(_width, _height);
        if (out.Empty()) return out;
        std::vector<uint8_t> rows(out.pixels.size());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, _width, _height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
        // GL returns the bottom row first, so rows are copied in reverse: at height 600, output
        // row 0 is row 599 of the buffer.
        for (int y = 0; y < _height; ++y)
            std::copy_n(&rows[size_t(_height - 1 - y) * _width * 4], size_t(_width) * 4, out.At(0, y));
        return out;
    }

    FrameStats LastFrame() const override { return _stats; }

private:
    // Looks the mesh up by id and uploads it the first time; later changes to its vertices or
    // indices are not sent again. The reference stays good while other meshes are added, since
    // unordered_map does not move its elements.
    const GpuMesh& Upload(const Mesh& mesh) {
        auto it = _meshes.find(mesh.Id());
        if (it != _meshes.end()) return it->second;
        GpuMesh g;
        glGenVertexArrays(1, &g.vao);
        glGenBuffers(1, &g.vbo);
        glGenBuffers(1, &g.ibo);
        glBindVertexArray(g.vao);
        glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(mesh.vertices.size() * sizeof(MeshVertex)),
                     mesh.vertices.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(mesh.indices.size() * sizeof(uint32_t)),
                     mesh.indices.data(), GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex),
                              (void*)offsetof(MeshVertex, position));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex),
                              (void*)offsetof(MeshVertex, normal));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(MeshVertex), (void*)offsetof(MeshVertex, uv));
        glBindVertexArray(0);
        g.count = GLsizei(mesh.indices.size());
        return _meshes.emplace(mesh.Id(), g).first->second;
    }

    // Pictures for meshes are flipped, repeated and mipmapped. The key's prefix keeps them apart
    // from a UI picture of the same name, which is uploaded as it is.
    GLuint MaterialTexture(const std::string& name) {
        if (name.empty()) return _white;
        if (auto it = _textures.find("material:" + name); it != _textures.end()) return it->second;
        GLuint texture = _white;
        if (auto bitmap = Textures::Find(name))
            texture = Texture(bitmap->width, bitmap->height, bitmap->pixels.data(), true, true, true);
        // A name that was not found is cached as white too, so the search is not repeated on every
        // draw.
        _textures.emplace("material:" + name, texture);
        return texture;
    }

    GLuint RawTexture(const std::string& name) {
        if (auto it = _textures.find("raw:" + name); it != _textures.end()) return it->second;
        GLuint texture = _white;
        const Sprite* sprite = SpriteRegistry::Find(name);
        // The upload reads width * height * 4 bytes, so the sprite must hold at least that many:
        // 16 by 16 needs 1024.
        if (sprite && sprite->width > 0 && sprite->height > 0 &&
            sprite->pixels.size() >= size_t(sprite->width) * sprite->height * 4)
            texture = Texture(sprite->width, sprite->height, sprite->pixels.data(), true, false);
        _textures.emplace("raw:" + name, texture);
        return texture;
    }

    void DrawScene(const SceneView& scene) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        // Our world is left-handed (+z forward); the view's mirror turns outward faces clockwise.
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glFrontFace(GL_CW);
        glUseProgram(_meshProgram);
        glm::mat4 viewProjection = scene.projection * scene.view;
        glUniformMatrix4fv(_mesh.viewProjection, 1, GL_FALSE, glm::value_ptr(viewProjection));
        const LightSetup& l = scene.light;
        glUniform3f(_mesh.lightDirection, l.direction.x, l.direction.y, l.direction.z);
        glUniform3f(_mesh.lightColor, l.color.r * l.intensity, l.color.g * l.intensity,
                    l.color.b * l.intensity);
        glUniform3f(_mesh.ambient, l.ambient.r, l.ambient.g, l.ambient.b);
        glUniform1i(_mesh.texture, 0);
        glActiveTexture(GL_TEXTURE0);
        glDisable(GL_BLEND);
        // Opaque meshes go first with depth writes on, so the see-through ones after them are
        // hidden where something solid is in front.
        for (const DrawCommand& c : scene.opaque) DrawMesh(c);
        glEnable(GL_BLEND);
        // Alpha has its own factors so that see-through surfaces do not lower the frame's alpha:
        // 0.5 over 1 gives 0.5 + 1 * 0.5 = 1, where the colour factors would give 0.25 + 0.5 =
        // 0.75.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        // Depth is still tested but not written, so a see-through surface does not cut out another
        // one behind it that is drawn later. The order of the list decides how they mix.
        glDepthMask(GL_FALSE);
        for (const DrawCommand& c : scene.transparent) DrawMesh(c);
        glDepthMask(GL_TRUE);
        // DrawUi does not set these itself, and leftover depth testing or culling could drop UI
        // triangles.
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
    }

    void DrawMesh(const DrawCommand& c) {
        // Upload may leave no vertex array bound, so g.vao is bound just before drawing.
        const GpuMesh& g = Upload(*c.mesh);
        const Material& m = *c.material;
        glUniformMatrix4fv(_mesh.model, 1, GL_FALSE, glm::value_ptr(c.model));
        // The inverse transpose keeps normals perpendicular to the surface under uneven scale: a
        // model stretched by 2 along x multiplies the normal's x by 0.5. The fragment shader
        // restores unit length.
        glm::mat3 normal = glm::transpose(glm::inverse(glm::mat3(c.model)));
        glUniformMatrix3fv(_mesh.normalMatrix, 1, GL_FALSE, glm::value_ptr(normal));
        glUniform4f(_mesh.tiling, m.tiling.x, m.tiling.y, m.offset.x, m.offset.y);
        glUniform4f(_mesh.color, m.color.r, m.color.g, m.color.b, m.color.a);
        glBindTexture(GL_TEXTURE_2D, MaterialTexture(m.texture));
        glBindVertexArray(g.vao);
        glDrawElements(GL_TRIANGLES, g.count, GL_UNSIGNED_INT, nullptr);
        ++_stats.meshes;
        _stats.triangles += g.count / 3;
    }

    // Brings the atlas texture up to date before batches use it: a new texture at first or when
    // the size changes, otherwise the dirty rows alone, and no upload when the version is already
    // on the GPU.
    void UploadAtlas(UiAtlas& atlas) {
        const Bitmap& pixels = atlas.Pixels();
        if (!_atlas || _atlasSize != atlas.Size()) {
            if (_atlas) glDeleteTextures(1, &_atlas);
            _atlas = Texture(pixels.width, pixels.height, pixels.pixels.data(), false, false);
            _atlasSize = atlas.Size();
        } else if (_atlasVersion != atlas.Version() && atlas.DirtyLastRow() > atlas.DirtyFirstRow()) {
            glBindTexture(GL_TEXTURE_2D, _atlas);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            // The last dirty row is exclusive: 10 and 42 mean 32 rows. Whole rows are sent, so the
            // source starts at column 0.
            int first = atlas.DirtyFirstRow(), rows = atlas.DirtyLastRow() - first;
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, first, pixels.width, rows, GL_RGBA, GL_UNSIGNED_BYTE,
                            pixels.At(0, first));
        }
        _atlasVersion = atlas.Version();
        atlas.MarkUploaded();
    }

    void DrawUi(const UiMesh& ui, UiAtlas& atlas) {
        // With nothing to draw the atlas is not marked uploaded, so its changes wait for the next
        // frame that has UI.
        if (ui.indices.empty()) return;
        UploadAtlas(atlas);
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glUseProgram(_uiProgram);
        glUniform2f(_uiScreen, float(_width), float(_height));
        glUniform1i(_uiTexture, 0);
        glActiveTexture(GL_TEXTURE0);
        glBindVertexArray(_uiVao);
        glBindBuffer(GL_ARRAY_BUFFER, _uiVbo);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(ui.vertices.size() * sizeof(UiVertex)), ui.vertices.data(),
                     GL_STREAM_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _uiIbo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(ui.indices.size() * sizeof(uint32_t)),
                     ui.indices.data(), GL_STREAM_DRAW);
        for (const UiBatch& b : ui.batches) {
            if (!b.indexCount) continue;
            glBindTexture(GL_TEXTURE_2D, b.texture.empty() ? _atlas : RawTexture(b.texture));
            if (b.clipped) {
                glEnable(GL_SCISSOR_TEST);
                // Rounded outwards so that partly covered pixels stay: 10.4 to 20.2 becomes 10 to
                // 21, a width of 11. The scissor box counts from the bottom left like the UI's
                // pixels, so no flip is needed. An inverted clip is cut to 0, as GL refuses
                // negative sizes.
                int x0 = int(std::floor(b.clip.xMin())), y0 = int(std::floor(b.clip.yMin()));
                int x1 = int(std::ceil(b.clip.xMax())), y1 = int(std::ceil(b.clip.yMax()));
                glScissor(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0));
            } else {
                glDisable(GL_SCISSOR_TEST);
            }
            // With an index buffer bound, the last argument is a byte offset: firstIndex 6 is byte
            // 24.
            glDrawElements(GL_TRIANGLES, GLsizei(b.indexCount), GL_UNSIGNED_INT,
                           (void*)(size_t(b.firstIndex) * sizeof(uint32_t)));
            ++_stats.uiBatches;
            _stats.uiTriangles += int(b.indexCount / 3);
        }
        _stats.glyphs = ui.glyphs;
        glDisable(GL_SCISSOR_TEST);
    }

    GLuint _meshProgram = 0, _uiProgram = 0;
    // A location of -1 means the program has no such active uniform; glUniform calls ignore it.
    struct MeshUniforms {
        GLint model, viewProjection, normalMatrix, tiling, color, texture, lightDirection, lightColor,
            ambient;
    } _mesh{};
    GLint _uiScreen = -1, _uiTexture = -1;
    GLuint _white = 0, _atlas = 0;
    int _atlasSize = 0;
    uint64_t _atlasVersion = 0;
    GLuint _uiVao = 0, _uiVbo = 0, _uiIbo = 0;
    std::unordered_map<uint64_t, GpuMesh> _meshes;
    std::map<std::string, GLuint> _textures;
    FrameStats _stats;
    // Target size of the latest Render, which DrawUi and ReadPixels rely on.
    int _width = 0, _height = 0;
};
}  // namespace

std::unique_ptr<IRenderBackend> CreateGlRenderBackend(std::string* error) {
    auto backend = std::make_unique<GlRenderBackend>();
    std::string why;
    if (!backend->Init(why)) {
        if (error) *error = why;
        return nullptr;
    }
    return backend;
}
