// The .x layout pass before Assimp. See decode/layout.h.
#include "platform/decode/layout.h"

#include <cstring>
#include <utility>
#include <vector>

#include "platform/decode/xtokens.h"

namespace {

enum ObjectKind { kOtherObject, kFrame, kMesh, kFrameMatrix, kMaterialList };

ObjectKind KindNamed(const uint8_t* name, size_t length) {
    auto is = [&](const char* kind) {
        return strlen(kind) == length && memcmp(kind, name, length) == 0;
    };
    if (is("Frame")) return kFrame;
    if (is("Mesh")) return kMesh;
    if (is("FrameTransformMatrix")) return kFrameMatrix;
    if (is("MeshMaterialList")) return kMaterialList;
    return kOtherObject;
}

// The unnamed frame opened around a later matrix, and its end, in each encoding.
const char kTextFrame[] = "Frame { ";
const char kBinaryFrame[] = "\x01\x00\x05\x00\x00\x00" "Frame" "\x0a\x00";
const char kBinaryClose[] = "\x0b\x00";

// Past this many, a frame's further matrices are left as the importer reads them: a file that
// needs more is no model, and each is a level of the importer's recursion.
const uint32_t kWrapLimit = 64;

// The objects followed brace by brace, and the bytes to insert where.
struct Walk {
    struct Open {
        ObjectKind kind;
        bool placed;      // a frame that already holds a mesh, frame or matrix
        bool framed;      // a frame that already holds a frame
        bool wrapped;     // a mesh given an unnamed frame of its own, closed after it
        uint32_t wraps;   // unnamed frames opened inside a frame around its later matrices
    };
    bool binary = false;
    PlatformMeshLayout* layout = nullptr;
    std::vector<Open> open;
    bool named = false;  // an object's first name came since the last other token
    ObjectKind kind = kOtherObject;
    size_t nameAt = 0;
    std::vector<std::pair<size_t, std::string>> inserts;

    std::string FrameStart() const {
        return binary ? std::string(kBinaryFrame, sizeof kBinaryFrame - 1) : std::string(kTextFrame);
    }
    std::string FrameEnd() const { return binary ? std::string(kBinaryClose, 2) : std::string("}"); }

    void Name(ObjectKind object, size_t at) {
        if (named) return;
        named = true;
        kind = object;
        nameAt = at;
    }
    void Other() { named = false; }
    // The importer gathers a frame's own meshes before its child frames', and puts top-level
    // meshes into a lone top-level frame: a mesh at the top or after a child frame gets a frame
    // of its own, so that the meshes keep the file's order and their own place.
    void Brace() {
        ObjectKind opened = named ? kind : kOtherObject;  // a reference has no name before it
        named = false;
        Open* parent = open.empty() ? nullptr : &open.back();
        bool wrapped = false;
        if (opened == kMesh && (!parent || (parent->kind == kFrame && parent->framed))) {
            inserts.push_back({nameAt, FrameStart()});
            wrapped = true;
        }
        if (parent && parent->kind == kFrame) {
            if (opened == kFrameMatrix && parent->placed && parent->wraps < kWrapLimit) {
                inserts.push_back({nameAt, FrameStart()});
                ++parent->wraps;
                parent->framed = true;
            }
            if (opened == kFrame || opened == kMesh || opened == kFrameMatrix) parent->placed = true;
            if (opened == kFrame) parent->framed = true;
        }
        if (opened == kMaterialList && parent && parent->kind == kMesh) layout->materialList = true;
        open.push_back({opened, false, false, wrapped, 0});
    }
    void Close(size_t at) {
        named = false;
        if (open.empty()) return;
        const Open closed = open.back();
        open.pop_back();
        if (closed.wraps) {
            std::string ends;
            for (uint32_t i = 0; i < closed.wraps; ++i) ends += FrameEnd();
            inserts.push_back({at, ends});
        }
        if (closed.wrapped) inserts.push_back({at + (binary ? 2 : 1), FrameEnd()});
    }
};

void WalkText(const uint8_t* bytes, size_t size, Walk* walk) {
    for (size_t at = 16, next; at < size; at = next) {
        switch (xtokens::NextText(bytes, size, at, &next)) {
        case xtokens::kTextName: walk->Name(KindNamed(bytes + at, next - at), at); break;
        case xtokens::kTextOpen: walk->Brace(); break;
        case xtokens::kTextClose: walk->Close(at); break;
        case xtokens::kTextSpace: break;
        default: walk->Other(); break;
        }
    }
}

// Stops at the first token it does not know or that runs past the end: the rest is copied.
void WalkBinary(const uint8_t* bytes, size_t size, bool doubles, Walk* walk) {
    for (size_t at = 16, next; size - at >= 2; at = next) {
        xtokens::BinaryToken t;
        if (xtokens::NextBinary(bytes, size, at, doubles, &t, &next) != xtokens::kBinaryToken) return;
        switch (t.token) {
        case xtokens::kTokenName: walk->Name(KindNamed(bytes + t.data + 4, size_t(t.count)), at); break;
        case xtokens::kTokenOpen: walk->Brace(); break;
        case xtokens::kTokenClose: walk->Close(at); break;
        case xtokens::kTokenTemplate: walk->Name(kOtherObject, at); break;  // its name is no object's
        default: walk->Other(); break;
        }
    }
}

}  // namespace

void PlatformNormaliseMesh(const uint8_t* bytes, size_t size, std::string* out,
                           PlatformMeshLayout* layout) {
    *layout = PlatformMeshLayout();
    out->clear();
    const bool text = size >= 16 && memcmp(bytes + 8, "txt ", 4) == 0;
    const bool binary = size >= 16 && memcmp(bytes + 8, "bin ", 4) == 0;
    if (!text && !binary) {
        out->assign(reinterpret_cast<const char*>(bytes), size);
        return;
    }
    Walk walk;
    walk.binary = binary;
    walk.layout = layout;
    if (text && size > 16 && bytes[16] != '\n' && bytes[16] != '\r') walk.inserts.push_back({16, "\n"});
    if (text) WalkText(bytes, size, &walk);
    else WalkBinary(bytes, size, memcmp(bytes + 12, "0064", 4) == 0, &walk);
    layout->read = true;

    size_t extra = 0;
    for (const auto& insert : walk.inserts) extra += insert.second.size();
    out->reserve(size + extra);
    size_t copied = 0;
    for (const auto& [at, added] : walk.inserts) {
        out->append(reinterpret_cast<const char*>(bytes) + copied, at - copied);
        out->append(added);
        copied = at;
    }
    out->append(reinterpret_cast<const char*>(bytes) + copied, size - copied);
}
