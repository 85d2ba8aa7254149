// The layer's D3DX math against values worked out by hand from the published definitions:
// row vectors, a point is (x, y, z, 1) times the matrix, left-handed rotations, and outputs
// that may alias inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/platform.h"

namespace {

const float kHalfPi = 1.57079633f;
const float kRoot = 0.70710678f;  // sin and cos of 45 degrees

void ExpectMatrixNear(const D3DXMATRIX& a, const D3DXMATRIX& b, float tolerance) {
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            EXPECT_NEAR(a(r, c), b(r, c), tolerance) << "row " << r << " col " << c;
}

void ExpectQuaternionNear(const D3DXQUATERNION& q, float x, float y, float z, float w,
                          float tolerance = 1e-6f) {
    EXPECT_NEAR(q.x, x, tolerance);
    EXPECT_NEAR(q.y, y, tolerance);
    EXPECT_NEAR(q.z, z, tolerance);
    EXPECT_NEAR(q.w, w, tolerance);
}

D3DXVECTOR3 TransformPoint(const D3DXMATRIX& m, float x, float y, float z) {
    D3DXVECTOR3 v(x, y, z);
    D3DXVECTOR4 r;
    D3DXVec3Transform(&r, &v, &m);
    return D3DXVECTOR3(r.x, r.y, r.z);
}

// A general matrix with small integer entries and determinant 24 (worked out by hand).
D3DXMATRIX SampleMatrix() {
    return D3DXMATRIX(2, 0, 0, 1,
                      0, 3, 0, 0,
                      1, 0, 1, 0,
                      0, 2, 0, 4);
}

TEST(D3dxVectorTest, Operators) {
    D3DXVECTOR3 a(1, 2, 3), b(4, -5, 6);
    EXPECT_TRUE(a + b == D3DXVECTOR3(5, -3, 9));
    EXPECT_TRUE(a - b == D3DXVECTOR3(-3, 7, -3));
    EXPECT_TRUE(a * 2.0f == D3DXVECTOR3(2, 4, 6));
    EXPECT_TRUE(2.0f * a == D3DXVECTOR3(2, 4, 6));
    EXPECT_TRUE(-a == D3DXVECTOR3(-1, -2, -3));
    EXPECT_TRUE(a != b);
    D3DXVECTOR3 c = a;
    c += b;
    c -= D3DXVECTOR3(1, 1, 1);
    c *= 0.5f;
    EXPECT_TRUE(c == D3DXVECTOR3(2, -2, 4));

    D3DVECTOR plain = {7, 8, 9};
    EXPECT_TRUE(D3DXVECTOR3(plain) == D3DXVECTOR3(7, 8, 9));
    EXPECT_TRUE(D3DXVECTOR4(plain, 1) == D3DXVECTOR4(7, 8, 9, 1));
    EXPECT_TRUE(D3DXVECTOR2(1, 2) + D3DXVECTOR2(3, 4) == D3DXVECTOR2(4, 6));

    D3DXVECTOR3 length(3, 4, 12);
    EXPECT_EQ(D3DXVec3Length(&length), 13.0f);
}

TEST(D3dxMatrixTest, IdentityMultiplyAndAccess) {
    D3DXMATRIX identity;
    EXPECT_EQ(D3DXMatrixIdentity(&identity), &identity);
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            EXPECT_EQ(identity(r, c), r == c ? 1.0f : 0.0f);

    D3DXMATRIX a = SampleMatrix();
    D3DXMATRIX b(1, 2, 0, 0,
                 0, 1, 0, 3,
                 0, 0, 1, 0,
                 1, 0, 0, 1);
    // Rows of a times columns of b.
    D3DXMATRIX expected(3, 4, 0, 1,
                        0, 3, 0, 9,
                        1, 2, 1, 0,
                        4, 2, 0, 10);
    D3DXMATRIX out;
    EXPECT_EQ(D3DXMatrixMultiply(&out, &a, &b), &out);
    EXPECT_TRUE(out == expected);
    EXPECT_TRUE(a * b == expected);
    EXPECT_EQ(out(3, 3), 10.0f);
    EXPECT_EQ(out._24, 9.0f);

    // The output may be either input.
    D3DXMATRIX left = a, right = b;
    D3DXMatrixMultiply(&left, &left, &b);
    EXPECT_TRUE(left == expected);
    D3DXMatrixMultiply(&right, &a, &right);
    EXPECT_TRUE(right == expected);
    D3DXMATRIX square = a;
    D3DXMatrixMultiply(&square, &square, &square);
    EXPECT_TRUE(square == a * a);
    D3DXMATRIX product = a;
    product *= b;
    EXPECT_TRUE(product == expected);
}

TEST(D3dxMatrixTest, TranslationAndScaling) {
    D3DXMATRIX t, s;
    EXPECT_EQ(D3DXMatrixTranslation(&t, 1, 2, 3), &t);
    EXPECT_TRUE(TransformPoint(t, 10, 20, 30) == D3DXVECTOR3(11, 22, 33));
    EXPECT_EQ(t._41, 1.0f);
    EXPECT_EQ(t._43, 3.0f);
    EXPECT_EQ(D3DXMatrixScaling(&s, 2, 3, 4), &s);
    EXPECT_TRUE(TransformPoint(s, 1, 1, 1) == D3DXVECTOR3(2, 3, 4));
    // Row vectors: scale first, then move.
    EXPECT_TRUE(TransformPoint(s * t, 1, 1, 1) == D3DXVECTOR3(3, 5, 7));
}

TEST(D3dxMatrixTest, AxisRotationsAreLeftHanded) {
    // A quarter turn: X takes +Y to +Z, Y takes +Z to +X, Z takes +X to +Y.
    struct Case {
        D3DXMATRIX* (*rotation)(D3DXMATRIX*, float);
        D3DXVECTOR3 from, to;
    } cases[] = {
        {D3DXMatrixRotationX, D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(0, 0, 1)},
        {D3DXMatrixRotationY, D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(1, 0, 0)},
        {D3DXMatrixRotationZ, D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 1, 0)},
    };
    for (const Case& c : cases) {
        D3DXMATRIX m;
        EXPECT_EQ(c.rotation(&m, kHalfPi), &m);
        D3DXVECTOR3 r = TransformPoint(m, c.from.x, c.from.y, c.from.z);
        EXPECT_NEAR(r.x, c.to.x, 1e-6f);
        EXPECT_NEAR(r.y, c.to.y, 1e-6f);
        EXPECT_NEAR(r.z, c.to.z, 1e-6f);
        EXPECT_EQ(m._44, 1.0f);
    }
    D3DXMATRIX y;
    D3DXMatrixRotationY(&y, 0.5f);
    EXPECT_FLOAT_EQ(y._11, cosf(0.5f));
    EXPECT_FLOAT_EQ(y._13, -sinf(0.5f));
    EXPECT_FLOAT_EQ(y._31, sinf(0.5f));
}

// Rotations are built again and again for the same angles, and sine and cosine of recent angles
// are kept: every angle, seen first or again, among more angles than can be kept (some one unit
// in the last place apart), and 0 (a zeroed entry) and NaN, gives the sine and cosine of its own,
// and the same bits as the C library's double functions rounded to float.
TEST(D3dxMatrixTest, AxisRotationsOfManyAnglesSeenAgainKeepTheirOwnValues) {
    struct Axis {
        D3DXMATRIX* (*rotation)(D3DXMATRIX*, float);
        float D3DXMATRIX::*cosine;
        float D3DXMATRIX::*sine;
    } axes[] = {{D3DXMatrixRotationX, &D3DXMATRIX::_22, &D3DXMATRIX::_23},
                {D3DXMatrixRotationY, &D3DXMATRIX::_11, &D3DXMATRIX::_31},
                {D3DXMatrixRotationZ, &D3DXMATRIX::_11, &D3DXMATRIX::_12}};
    std::vector<float> angles = {0.0f, -0.0f, 1e-30f, kHalfPi, -3.0f, 1e6f};
    for (int i = 0; i < 40000; ++i) angles.push_back(-50.0f + i * 0.0025f);
    for (float a = 2.0f; angles.size() < 60000;) angles.push_back(a = std::nextafter(a, 3.0f));
    for (const Axis& axis : axes)
        for (int pass = 0; pass < 3; ++pass)
            for (size_t n = 0; n < angles.size(); ++n) {
                // Passes visit the angles forwards, backwards, and interleaved from both ends.
                size_t i = pass == 0 ? n : pass == 1 ? angles.size() - 1 - n
                                     : n % 2 ? angles.size() - 1 - n / 2 : n / 2;
                float angle = angles[i];
                D3DXMATRIX m;
                axis.rotation(&m, angle);
                ASSERT_EQ(m.*axis.cosine, (float)std::cos((double)angle)) << angle << " pass " << pass;
                ASSERT_EQ(m.*axis.sine, (float)std::sin((double)angle)) << angle << " pass " << pass;
            }
    // Every 4093rd float up to 65536 of either sign, once each: the values of the C library's
    // double sine and cosine, rounded, to the bit and the sign of zero.
    for (uint32_t bits = 0; bits < 0x47800000u; bits += 4093)
        for (uint32_t sign : {0u, 0x80000000u}) {
            uint32_t pattern = bits | sign;
            float angle;
            std::memcpy(&angle, &pattern, sizeof angle);
            D3DXMATRIX m;
            D3DXMatrixRotationZ(&m, angle);
            float sine = (float)std::sin((double)angle), cosine = (float)std::cos((double)angle);
            ASSERT_TRUE(std::memcmp(&m._12, &sine, 4) == 0 && std::memcmp(&m._11, &cosine, 4) == 0)
                << std::hexfloat << angle << ": " << m._12 << " " << m._11;
        }
    for (const Axis& axis : axes) {
        D3DXMATRIX m;
        axis.rotation(&m, std::nanf(""));
        axis.rotation(&m, std::nanf(""));
        EXPECT_TRUE(std::isnan(m.*axis.cosine) && std::isnan(m.*axis.sine));
        axis.rotation(&m, 0.0f);
        EXPECT_EQ(m.*axis.cosine, 1.0f);
        EXPECT_EQ(m.*axis.sine, 0.0f);
    }
}

TEST(D3dxMatrixTest, InverseWithDeterminant) {
    D3DXMATRIX a = SampleMatrix();
    // Adjugate over the determinant 24, by hand.
    D3DXMATRIX expected(12, 2, 0, -3,
                        0, 8, 0, 0,
                        -12, -2, 24, 3,
                        0, -4, 0, 6);
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            expected(r, c) /= 24.0f;
    float det = 0;
    D3DXMATRIX inv;
    EXPECT_EQ(D3DXMatrixInverse(&inv, &det, &a), &inv);
    EXPECT_EQ(det, 24.0f);
    ExpectMatrixNear(inv, expected, 1e-6f);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    ExpectMatrixNear(a * inv, identity, 1e-6f);

    // In place, and without the determinant.
    D3DXMATRIX same = a;
    EXPECT_EQ(D3DXMatrixInverse(&same, NULL, &same), &same);
    ExpectMatrixNear(same, expected, 1e-6f);

    // A rotation's inverse is its transpose.
    D3DXMATRIX rotation, back;
    D3DXMatrixRotationZ(&rotation, 0.7f);
    D3DXMatrixInverse(&back, NULL, &rotation);
    EXPECT_NEAR(back._12, rotation._21, 1e-7f);
    EXPECT_NEAR(back._21, rotation._12, 1e-7f);
}

TEST(D3dxMatrixTest, SingularInverseReturnsNull) {
    D3DXMATRIX singular = SampleMatrix();
    singular._31 = 2;  // row 3 a multiple of row 1 in the first three columns...
    singular._33 = 0;
    singular._34 = 1;  // ...and in the fourth: the rows are equal
    D3DXMATRIX out;
    D3DXMatrixIdentity(&out);
    D3DXMATRIX before = out;
    float det = 5;
    EXPECT_EQ(D3DXMatrixInverse(&out, &det, &singular), nullptr);
    EXPECT_EQ(det, 0.0f);
    EXPECT_TRUE(out == before);
}

TEST(D3dxMatrixTest, PerspectiveFovLH) {
    D3DXMATRIX p;
    EXPECT_EQ(D3DXMatrixPerspectiveFovLH(&p, kHalfPi, 2.0f, 1.0f, 3.0f), &p);
    // yScale = cot(45 degrees) = 1, xScale = yScale / aspect, depth zf/(zf-zn), -zn*zf/(zf-zn).
    D3DXMATRIX expected(0.5f, 0, 0, 0,
                        0, 1, 0, 0,
                        0, 0, 1.5f, 1,
                        0, 0, -1.5f, 0);
    ExpectMatrixNear(p, expected, 1e-6f);
    EXPECT_EQ(p._34, 1.0f);
    EXPECT_EQ(p._44, 0.0f);
    // The near plane maps to depth 0, the far plane to 1.
    D3DXVECTOR3 nearPoint(0, 0, 1), farPoint(0, 0, 3);
    D3DXVECTOR4 r;
    D3DXVec3Transform(&r, &nearPoint, &p);
    EXPECT_EQ(r.z / r.w, 0.0f);
    D3DXVec3Transform(&r, &farPoint, &p);
    EXPECT_EQ(r.z / r.w, 1.0f);
}

TEST(D3dxQuaternionTest, MatrixFromQuaternion) {
    D3DXQUATERNION aboutY(0, kRoot, 0, kRoot);
    D3DXMATRIX m, expected;
    EXPECT_EQ(D3DXMatrixRotationQuaternion(&m, &aboutY), &m);
    D3DXMatrixRotationY(&expected, kHalfPi);
    ExpectMatrixNear(m, expected, 1e-6f);

    D3DXQUATERNION identity(0, 0, 0, 1);
    D3DXMatrixRotationQuaternion(&m, &identity);
    D3DXMatrixIdentity(&expected);
    EXPECT_TRUE(m == expected);
}

TEST(D3dxQuaternionTest, QuaternionFromMatrix) {
    // Every branch: a small turn (trace large), and half turns about each axis.
    struct Case {
        D3DXMATRIX* (*rotation)(D3DXMATRIX*, float);
        float angle;
        float x, y, z, w;
    } cases[] = {
        {D3DXMatrixRotationY, 0.6f, 0, sinf(0.3f), 0, cosf(0.3f)},
        {D3DXMatrixRotationX, 0.6f, sinf(0.3f), 0, 0, cosf(0.3f)},
        {D3DXMatrixRotationX, 3.14159265f, 1, 0, 0, 0},
        {D3DXMatrixRotationY, 3.14159265f, 0, 1, 0, 0},
        {D3DXMatrixRotationZ, 3.14159265f, 0, 0, 1, 0},
        {D3DXMatrixRotationZ, 2.5f, 0, 0, sinf(1.25f), cosf(1.25f)},
    };
    for (const Case& c : cases) {
        D3DXMATRIX m;
        c.rotation(&m, c.angle);
        m._41 = 9;  // a translation does not enter
        m._42 = -4;
        D3DXQUATERNION q;
        EXPECT_EQ(D3DXQuaternionRotationMatrix(&q, &m), &q);
        ExpectQuaternionNear(q, c.x, c.y, c.z, c.w);
    }

    // Round trip of a general attitude, through the largest-diagonal branch.
    D3DXQUATERNION q;
    D3DXQuaternionRotationYawPitchRoll(&q, 2.0f, 1.0f, -2.5f);
    if (q.w < 0)
        q = -q;
    D3DXMATRIX m;
    D3DXMatrixRotationQuaternion(&m, &q);
    ASSERT_LE(m._11 + m._22 + m._33, 0.0f);
    D3DXQUATERNION back;
    D3DXQuaternionRotationMatrix(&back, &m);
    if (back.w < 0)
        back = -back;
    ExpectQuaternionNear(back, q.x, q.y, q.z, q.w);
}

TEST(D3dxQuaternionTest, YawPitchRollIsRollThenPitchThenYaw) {
    D3DXQUATERNION q;
    EXPECT_EQ(D3DXQuaternionRotationYawPitchRoll(&q, 0.8f, 0, 0), &q);
    ExpectQuaternionNear(q, 0, sinf(0.4f), 0, cosf(0.4f));
    D3DXQuaternionRotationYawPitchRoll(&q, 0, 0.8f, 0);
    ExpectQuaternionNear(q, sinf(0.4f), 0, 0, cosf(0.4f));
    D3DXQuaternionRotationYawPitchRoll(&q, 0, 0, 0.8f);
    ExpectQuaternionNear(q, 0, 0, sinf(0.4f), cosf(0.4f));

    const float yaw = 0.7f, pitch = -0.4f, roll = 1.1f;
    D3DXQuaternionRotationYawPitchRoll(&q, yaw, pitch, roll);
    D3DXMATRIX fromQuaternion, z, x, y;
    D3DXMatrixRotationQuaternion(&fromQuaternion, &q);
    D3DXMatrixRotationZ(&z, roll);
    D3DXMatrixRotationX(&x, pitch);
    D3DXMatrixRotationY(&y, yaw);
    ExpectMatrixNear(fromQuaternion, z * x * y, 1e-6f);
}

TEST(D3dxQuaternionTest, MultiplyIsFirstThenSecond) {
    D3DXQUATERNION aboutX(kRoot, 0, 0, kRoot), aboutY(0, kRoot, 0, kRoot);
    D3DXQUATERNION q;
    EXPECT_EQ(D3DXQuaternionMultiply(&q, &aboutX, &aboutY), &q);
    // aboutY * aboutX in the usual algebra, by hand.
    ExpectQuaternionNear(q, 0.5f, 0.5f, -0.5f, 0.5f);
    D3DXQUATERNION op = aboutX * aboutY;
    ExpectQuaternionNear(op, 0.5f, 0.5f, -0.5f, 0.5f);

    D3DXMATRIX m, x, y;
    D3DXMatrixRotationQuaternion(&m, &q);
    D3DXMatrixRotationX(&x, kHalfPi);
    D3DXMatrixRotationY(&y, kHalfPi);
    ExpectMatrixNear(m, x * y, 1e-6f);

    // Aliased outputs.
    D3DXQUATERNION first = aboutX;
    D3DXQuaternionMultiply(&first, &first, &aboutY);
    ExpectQuaternionNear(first, 0.5f, 0.5f, -0.5f, 0.5f);
    D3DXQUATERNION second = aboutY;
    D3DXQuaternionMultiply(&second, &aboutX, &second);
    ExpectQuaternionNear(second, 0.5f, 0.5f, -0.5f, 0.5f);
}

TEST(D3dxQuaternionTest, Normalize) {
    D3DXQUATERNION q(1, 2, 2, 4), out;
    EXPECT_EQ(D3DXQuaternionNormalize(&out, &q), &out);
    ExpectQuaternionNear(out, 0.2f, 0.4f, 0.4f, 0.8f, 1e-7f);
    D3DXQuaternionNormalize(&q, &q);
    EXPECT_TRUE(q == out);
    D3DXQUATERNION zero(0, 0, 0, 0);
    D3DXQuaternionNormalize(&zero, &zero);
    EXPECT_TRUE(zero == D3DXQUATERNION(0, 0, 0, 0));
}

TEST(D3dxVectorTest, TransformKeepsW) {
    D3DXMATRIX m = SampleMatrix();
    D3DXVECTOR3 v(1, 2, 3);
    D3DXVECTOR4 r;
    EXPECT_EQ(D3DXVec3Transform(&r, &v, &m), &r);
    // (1, 2, 3, 1) times the rows of m.
    EXPECT_TRUE(r == D3DXVECTOR4(5, 8, 3, 5));
}

TEST(D3dxVectorTest, ProjectToViewport) {
    D3DVIEWPORT9 viewport = {10, 20, 800, 600, 0.0f, 1.0f};
    D3DXVECTOR3 v(0.5f, 0.5f, 0.25f), out;
    // All matrices NULL: the identity, so v is already in device coordinates.
    EXPECT_EQ(D3DXVec3Project(&out, &v, &viewport, NULL, NULL, NULL), &out);
    EXPECT_TRUE(out == D3DXVECTOR3(610, 170, 0.25f));

    // world then view then projection, divided by w.
    D3DXMATRIX world, view, projection;
    D3DXMatrixTranslation(&world, 0, 0, 1);
    D3DXMatrixScaling(&view, 1, 1, 2);
    D3DXMatrixPerspectiveFovLH(&projection, kHalfPi, 1.0f, 1.0f, 3.0f);
    D3DXVECTOR3 origin(0, 0, 0);
    D3DXVec3Project(&out, &origin, &viewport, &projection, &view, &world);
    EXPECT_NEAR(out.x, 410, 1e-4f);
    EXPECT_NEAR(out.y, 320, 1e-4f);
    EXPECT_NEAR(out.z, 0.75f, 1e-6f);  // view z 2: (2 * 1.5 - 1.5) / 2

    // A point up and right of the axis lands up (smaller y) and right on screen.
    D3DXVECTOR3 offAxis(1, 1, 1);
    D3DXVec3Project(&out, &offAxis, &viewport, &projection, &view, NULL);
    EXPECT_NEAR(out.x, 10 + 1.5f * 400, 1e-3f);
    EXPECT_NEAR(out.y, 20 + 0.5f * 300, 1e-3f);

    D3DXVec3Project(&v, &v, &viewport, NULL, NULL, NULL);  // in place
    EXPECT_TRUE(v == D3DXVECTOR3(610, 170, 0.25f));
}


// The general path, as a point anywhere takes it: the full product, then the transform.
D3DXVECTOR3 ProjectByFullProduct(const D3DXVECTOR3& v, const D3DVIEWPORT9& viewport,
                                 const D3DXMATRIX& projection, const D3DXMATRIX& view,
                                 const D3DXMATRIX& world) {
    D3DXMATRIX m = world;
    D3DXMatrixMultiply(&m, &m, &view);
    D3DXMatrixMultiply(&m, &m, &projection);
    D3DXVECTOR4 clip;
    D3DXVec3Transform(&clip, &v, &m);
    D3DXVECTOR3 r(clip.x / clip.w, clip.y / clip.w, clip.z / clip.w);
    float width = (float)viewport.Width, height = (float)viewport.Height;
    r.x = (float)viewport.X + (1.0f + r.x) * width / 2.0f;
    r.y = (float)viewport.Y + (1.0f - r.y) * height / 2.0f;
    r.z = viewport.MinZ + r.z * (viewport.MaxZ - viewport.MinZ);
    return r;
}

// Bit for bit, except that any NaN matches any NaN: where two NaNs meet in a sum or product
// the hardware hands on the first operand's, and the compiler may order the operands of + and *
// either way (gcc 14 at -O3 does so differently once the product is inlined), so no code fixes
// a NaN's sign or payload.
bool SameFloat(float a, float b) {
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}
bool SameBits(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    return SameFloat(a.x, b.x) && SameFloat(a.y, b.y) && SameFloat(a.z, b.z);
}

// Projecting an object's origin takes a shorter way; it must give the bits of the full product
// for every kind of matrix: ordinary ones, ones with zeros and negative zeros in any place
// (their signs decide the sign of a zero result), huge, infinite and NaN entries.
TEST(D3dxVectorTest, ProjectingTheOriginGivesTheFullProductsBits) {
    const float specials[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 1e-30f, -3e7f, 0x1p30f, 1e30f,
                              INFINITY, -INFINITY, NAN};
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return seed;
    };
    auto entry = [&](int mode) {
        uint32_t r = next();
        if (mode == 0 || r % 4 != 0) return (static_cast<float>(r >> 8) / 16777216.0f - 0.5f) * 4;
        return specials[(r >> 3) % (mode == 1 ? 3 : sizeof specials / sizeof *specials)];
    };
    D3DVIEWPORT9 viewport = {0, 0, 800, 600, 0.0f, 1.0f};
    const D3DXVECTOR3 origins[] = {D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(-0.0f, 0.0f, -0.0f)};
    int differing = 0, cases = 0;
    for (int mode = 0; mode < 3; ++mode) {  // plain; zeros of both signs; every special
        for (int round = 0; round < 20000; ++round) {
            D3DXMATRIX world, view, projection;
            for (D3DXMATRIX* m : {&world, &view, &projection})
                for (int i = 0; i < 16; ++i) m->m[i / 4][i % 4] = entry(mode);
            if (round % 3 == 0) {  // the scene's own kind: a perspective projection
                D3DXMatrixPerspectiveFovLH(&projection, 0.8f, 1.33f, 1.0f, 10000.0f);
                world.m[3][3] = 1.0f;
            }
            for (const D3DXVECTOR3& origin : origins) {
                D3DXVECTOR3 out;
                D3DXVec3Project(&out, &origin, &viewport, &projection, &view, &world);
                differing += !SameBits(out, ProjectByFullProduct(origin, viewport, projection,
                                                                 view, world));
                ++cases;
            }
        }
    }
    EXPECT_EQ(differing, 0) << "of " << cases;
}

}  // namespace
