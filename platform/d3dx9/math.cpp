// D3DX 9 math of our layer: single precision, row vectors, outputs may alias inputs.
#include "platform/d3dx9/math.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

// Single-precision sine, cosine and tangent, correctly rounded in all but rare ties: the float
// versions of the C library may be one unit in the last place off, which the platform is not.
static float Sin(float a) { return (float)std::sin((double)a); }
static float Cos(float a) { return (float)std::cos((double)a); }
static float Tan(float a) { return (float)std::tan((double)a); }

// Rotation matrices are built again and again for the same angles (a field of objects each
// turned by its own fixed angles, every frame), and the sine and cosine are most of their cost.
// Each axis keeps the last values of a few thousand angles. An entry is two words, each holding
// the angle's bits beside one value, so a reader racing a writer sees either a whole value of
// that angle or a miss. The bits are stored flipped by a NaN pattern, so the zeroed table matches
// no angle (NaNs are never looked up).
struct SinCosMemo {
    static const uint32_t kSize = 8192;
    struct Entry {
        std::atomic<uint64_t> sine, cosine;  // side by side: one cache line a look-up
    } entries[kSize];
};

// Sine and cosine as Sin and Cos give them, without the C library for most angles: a
// reduction by pi/2 in three parts and Taylor series to the 16th power, both far more precise
// than a float needs. The result is taken only when everything within the error bound around it
// rounds to the same floats (so the C library's value would too); false leaves it to Sin and Cos.
static bool FastSinCos(float angle, float* s, float* c) {
    const double x = angle;
    if (!(std::fabs(x) < 65536.0)) return false;
    if (x == 0.0) {  // the series would lose the sign of -0
        *s = angle;
        *c = 1.0f;
        return true;
    }
    const double k = std::floor(x * 0.63661977236758134308 + 0.5);
    // pi/2 in 33 + 33 + 53 bits: k times either of the first two parts is exact.
    const double r = ((x - k * 1.57079632673412561417e+00) - k * 6.07710050630396597660e-11) -
                     k * 2.02226624879595063154e-21;
    const double r2 = r * r;
    const double sine =
        r + r * r2 * (-1.0 / 6 + r2 * (1.0 / 120 + r2 * (-1.0 / 5040 + r2 * (1.0 / 362880 +
        r2 * (-1.0 / 39916800 + r2 * (1.0 / 6227020800 + r2 * (-1.0 / 1307674368000)))))));
    const double cosine =
        1.0 + r2 * (-0.5 + r2 * (1.0 / 24 + r2 * (-1.0 / 720 + r2 * (1.0 / 40320 + r2 * (
        -1.0 / 3628800 + r2 * (1.0 / 479001600 + r2 * (-1.0 / 87178291200 +
        r2 * (1.0 / 20922789888000))))))));
    double sinValue, cosValue;
    switch (static_cast<long long>(k) & 3) {
    case 0: sinValue = sine; cosValue = cosine; break;
    case 1: sinValue = cosine; cosValue = -sine; break;
    case 2: sinValue = -sine; cosValue = -cosine; break;
    default: sinValue = -cosine; cosValue = sine; break;
    }
    auto sure = [](double value, float* out) {
        const double bound = std::fabs(value) * 0x1p-36;
        const float rounded = static_cast<float>(value);
        if (static_cast<float>(value - bound) != rounded ||
            static_cast<float>(value + bound) != rounded)
            return false;
        *out = rounded;
        return true;
    };
    return sure(sinValue, s) && sure(cosValue, c);
}

static void SinCos(SinCosMemo* memo, float angle, float* s, float* c) {
    if (angle != angle) {
        *s = Sin(angle);
        *c = Cos(angle);
        return;
    }
    uint32_t bits;
    std::memcpy(&bits, &angle, sizeof bits);
    const uint32_t key = bits ^ 0x7FC00001u;
    const uint32_t slot = (bits * 2654435761u) >> 19;  // the top 13 bits: kSize slots
    uint64_t sine = memo->entries[slot].sine.load(std::memory_order_relaxed);
    uint64_t cosine = memo->entries[slot].cosine.load(std::memory_order_relaxed);
    if (static_cast<uint32_t>(sine >> 32) == key && static_cast<uint32_t>(cosine >> 32) == key) {
        uint32_t sineBits = static_cast<uint32_t>(sine), cosineBits = static_cast<uint32_t>(cosine);
        std::memcpy(s, &sineBits, sizeof *s);
        std::memcpy(c, &cosineBits, sizeof *c);
        return;
    }
    if (!FastSinCos(angle, s, c)) {
        *s = Sin(angle);
        *c = Cos(angle);
    }
    uint32_t sineBits, cosineBits;
    std::memcpy(&sineBits, s, sizeof sineBits);
    std::memcpy(&cosineBits, c, sizeof cosineBits);
    memo->entries[slot].sine.store(uint64_t(key) << 32 | sineBits, std::memory_order_relaxed);
    memo->entries[slot].cosine.store(uint64_t(key) << 32 | cosineBits, std::memory_order_relaxed);
}

static SinCosMemo memoX, memoY, memoZ;

/*
=================
Vector and quaternion operators

Component by component, in float.
=================
*/
D3DXVECTOR2& D3DXVECTOR2::operator+=(const D3DXVECTOR2& v) {
    x += v.x;
    y += v.y;
    return *this;
}

D3DXVECTOR2& D3DXVECTOR2::operator-=(const D3DXVECTOR2& v) {
    x -= v.x;
    y -= v.y;
    return *this;
}

D3DXVECTOR2& D3DXVECTOR2::operator*=(float f) {
    x *= f;
    y *= f;
    return *this;
}

D3DXVECTOR3& D3DXVECTOR3::operator+=(const D3DXVECTOR3& v) {
    x += v.x;
    y += v.y;
    z += v.z;
    return *this;
}

D3DXVECTOR3& D3DXVECTOR3::operator-=(const D3DXVECTOR3& v) {
    x -= v.x;
    y -= v.y;
    z -= v.z;
    return *this;
}

D3DXVECTOR3& D3DXVECTOR3::operator*=(float f) {
    x *= f;
    y *= f;
    z *= f;
    return *this;
}

D3DXQUATERNION D3DXQUATERNION::operator*(const D3DXQUATERNION& q) const {
    D3DXQUATERNION r;
    D3DXQuaternionMultiply(&r, this, &q);
    return r;
}

D3DXQUATERNION& D3DXQUATERNION::operator*=(const D3DXQUATERNION& q) {
    D3DXQuaternionMultiply(this, this, &q);
    return *this;
}

/*
=================
Matrix operators

The sixteen floats row by row, _11 to _44, as the platform lays them out.
=================
*/
D3DXMATRIX::D3DXMATRIX(float f11, float f12, float f13, float f14, float f21, float f22,
                       float f23, float f24, float f31, float f32, float f33, float f34,
                       float f41, float f42, float f43, float f44) {
    _11 = f11, _12 = f12, _13 = f13, _14 = f14;
    _21 = f21, _22 = f22, _23 = f23, _24 = f24;
    _31 = f31, _32 = f32, _33 = f33, _34 = f34;
    _41 = f41, _42 = f42, _43 = f43, _44 = f44;
}

D3DXMATRIX D3DXMATRIX::operator*(const D3DXMATRIX& b) const {
    D3DXMATRIX r;
    D3DXMatrixMultiply(&r, this, &b);
    return r;
}

D3DXMATRIX& D3DXMATRIX::operator*=(const D3DXMATRIX& b) {
    D3DXMatrixMultiply(this, this, &b);
    return *this;
}

bool D3DXMATRIX::operator==(const D3DXMATRIX& b) const {
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            if (m[i][j] != b.m[i][j])
                return false;
    return true;
}

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out) {
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            out->m[i][j] = (i == j) ? 1.0f : 0.0f;
    return out;
}

/*
=================
D3DXMatrixMultiply

out = a * b: with row vectors a point goes through a first, then b.
=================
*/
D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b) {
    // A row of the result at a time, four lanes wide: each element summed in the same order as
    // the scalar formula, so the bits are the same.
    typedef float Row __attribute__((vector_size(16)));
    Row rowsB[4], result[4];
    std::memcpy(rowsB, b->m, sizeof rowsB);
    for (int i = 0; i < 4; i++)
        result[i] = a->m[i][0] * rowsB[0] + a->m[i][1] * rowsB[1] + a->m[i][2] * rowsB[2] +
                    a->m[i][3] * rowsB[3];
    std::memcpy(out->m, result, sizeof result);
    return out;
}

/*
=================
D3DXMatrixTranslation

The offset lies in the fourth row.
=================
*/
D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z) {
    D3DXMatrixIdentity(out);
    out->_41 = x;
    out->_42 = y;
    out->_43 = z;
    return out;
}

D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float sx, float sy, float sz) {
    D3DXMatrixIdentity(out);
    out->_11 = sx;
    out->_22 = sy;
    out->_33 = sz;
    return out;
}

/*
=================
D3DXMatrixRotationX/Y/Z

Angles in radians, clockwise when looking along the axis toward the origin (left-handed).
=================
*/
D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, float angle) {
    float c, s;
    SinCos(&memoX, angle, &s, &c);
    D3DXMatrixIdentity(out);
    out->_22 = c;
    out->_23 = s;
    out->_32 = -s;
    out->_33 = c;
    return out;
}

D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, float angle) {
    float c, s;
    SinCos(&memoY, angle, &s, &c);
    D3DXMatrixIdentity(out);
    out->_11 = c;
    out->_13 = -s;
    out->_31 = s;
    out->_33 = c;
    return out;
}

D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, float angle) {
    float c, s;
    SinCos(&memoZ, angle, &s, &c);
    D3DXMatrixIdentity(out);
    out->_11 = c;
    out->_12 = s;
    out->_21 = -s;
    out->_22 = c;
    return out;
}

/*
=================
D3DXMatrixRotationQuaternion

The rotation of a unit quaternion, as a row-vector matrix.
=================
*/
D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* out, const D3DXQUATERNION* q) {
    float x = q->x, y = q->y, z = q->z, w = q->w;
    D3DXMatrixIdentity(out);
    out->_11 = 1.0f - 2.0f * (y * y + z * z);
    out->_12 = 2.0f * (x * y + z * w);
    out->_13 = 2.0f * (x * z - y * w);
    out->_21 = 2.0f * (x * y - z * w);
    out->_22 = 1.0f - 2.0f * (x * x + z * z);
    out->_23 = 2.0f * (y * z + x * w);
    out->_31 = 2.0f * (x * z + y * w);
    out->_32 = 2.0f * (y * z - x * w);
    out->_33 = 1.0f - 2.0f * (x * x + y * y);
    return out;
}

/*
=================
D3DXMatrixInverse

Cofactor expansion over 2 by 2 minors of the upper and lower row pairs. The determinant goes
to *determinant when asked for; a singular matrix returns NULL and leaves out untouched.
=================
*/
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* m) {
    const float(*a)[4] = m->m;
    float s0 = a[0][0] * a[1][1] - a[1][0] * a[0][1];
    float s1 = a[0][0] * a[1][2] - a[1][0] * a[0][2];
    float s2 = a[0][0] * a[1][3] - a[1][0] * a[0][3];
    float s3 = a[0][1] * a[1][2] - a[1][1] * a[0][2];
    float s4 = a[0][1] * a[1][3] - a[1][1] * a[0][3];
    float s5 = a[0][2] * a[1][3] - a[1][2] * a[0][3];
    float c5 = a[2][2] * a[3][3] - a[3][2] * a[2][3];
    float c4 = a[2][1] * a[3][3] - a[3][1] * a[2][3];
    float c3 = a[2][1] * a[3][2] - a[3][1] * a[2][2];
    float c2 = a[2][0] * a[3][3] - a[3][0] * a[2][3];
    float c1 = a[2][0] * a[3][2] - a[3][0] * a[2][2];
    float c0 = a[2][0] * a[3][1] - a[3][0] * a[2][1];

    float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    if (determinant)
        *determinant = det;
    if (det == 0.0f)
        return nullptr;
    float k = 1.0f / det;

    D3DXMATRIX r;
    r.m[0][0] = (a[1][1] * c5 - a[1][2] * c4 + a[1][3] * c3) * k;
    r.m[0][1] = (-a[0][1] * c5 + a[0][2] * c4 - a[0][3] * c3) * k;
    r.m[0][2] = (a[3][1] * s5 - a[3][2] * s4 + a[3][3] * s3) * k;
    r.m[0][3] = (-a[2][1] * s5 + a[2][2] * s4 - a[2][3] * s3) * k;
    r.m[1][0] = (-a[1][0] * c5 + a[1][2] * c2 - a[1][3] * c1) * k;
    r.m[1][1] = (a[0][0] * c5 - a[0][2] * c2 + a[0][3] * c1) * k;
    r.m[1][2] = (-a[3][0] * s5 + a[3][2] * s2 - a[3][3] * s1) * k;
    r.m[1][3] = (a[2][0] * s5 - a[2][2] * s2 + a[2][3] * s1) * k;
    r.m[2][0] = (a[1][0] * c4 - a[1][1] * c2 + a[1][3] * c0) * k;
    r.m[2][1] = (-a[0][0] * c4 + a[0][1] * c2 - a[0][3] * c0) * k;
    r.m[2][2] = (a[3][0] * s4 - a[3][1] * s2 + a[3][3] * s0) * k;
    r.m[2][3] = (-a[2][0] * s4 + a[2][1] * s2 - a[2][3] * s0) * k;
    r.m[3][0] = (-a[1][0] * c3 + a[1][1] * c1 - a[1][2] * c0) * k;
    r.m[3][1] = (a[0][0] * c3 - a[0][1] * c1 + a[0][2] * c0) * k;
    r.m[3][2] = (-a[3][0] * s3 + a[3][1] * s1 - a[3][2] * s0) * k;
    r.m[3][3] = (a[2][0] * s3 - a[2][1] * s1 + a[2][2] * s0) * k;
    *out = r;
    return out;
}

/*
=================
D3DXMatrixPerspectiveFovLH

fovy in radians (vertical), aspect = width / height; view-space z from zn to zf maps to depth
0 to 1, and w takes view-space z.
=================
*/
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovy, float aspect, float zn,
                                       float zf) {
    float yScale = 1.0f / Tan(fovy / 2.0f);
    float xScale = yScale / aspect;
    D3DXMatrixIdentity(out);
    out->_11 = xScale;
    out->_22 = yScale;
    out->_33 = zf / (zf - zn);
    out->_34 = 1.0f;
    out->_43 = -zn * zf / (zf - zn);
    out->_44 = 0.0f;
    return out;
}

/*
=================
D3DXQuaternionRotationMatrix

The unit quaternion of the rotation in the upper 3 by 3 block (the fourth row and column are
ignored). Takes the root of the largest of w, x, y, z to stay accurate near half turns.
=================
*/
D3DXQUATERNION* D3DXQuaternionRotationMatrix(D3DXQUATERNION* out, const D3DXMATRIX* m) {
    D3DXQUATERNION r;
    float trace = m->_11 + m->_22 + m->_33 + 1.0f;
    if (trace > 1.0f) {
        float s = 2.0f * sqrtf(trace);
        r.x = (m->_23 - m->_32) / s;
        r.y = (m->_31 - m->_13) / s;
        r.z = (m->_12 - m->_21) / s;
        r.w = 0.25f * s;
    } else if (m->_11 > m->_22 && m->_11 > m->_33) {
        float s = 2.0f * sqrtf(1.0f + m->_11 - m->_22 - m->_33);
        r.x = 0.25f * s;
        r.y = (m->_12 + m->_21) / s;
        r.z = (m->_13 + m->_31) / s;
        r.w = (m->_23 - m->_32) / s;
    } else if (m->_22 > m->_33) {
        float s = 2.0f * sqrtf(1.0f + m->_22 - m->_11 - m->_33);
        r.x = (m->_12 + m->_21) / s;
        r.y = 0.25f * s;
        r.z = (m->_23 + m->_32) / s;
        r.w = (m->_31 - m->_13) / s;
    } else {
        float s = 2.0f * sqrtf(1.0f + m->_33 - m->_11 - m->_22);
        r.x = (m->_13 + m->_31) / s;
        r.y = (m->_23 + m->_32) / s;
        r.z = 0.25f * s;
        r.w = (m->_12 - m->_21) / s;
    }
    *out = r;
    return out;
}

/*
=================
D3DXQuaternionRotationYawPitchRoll

Yaw about Y, pitch about X, roll about Z, radians; the rotation applies roll first, then
pitch, then yaw.
=================
*/
D3DXQUATERNION* D3DXQuaternionRotationYawPitchRoll(D3DXQUATERNION* out, float yaw, float pitch,
                                                   float roll) {
    float sy = Sin(yaw / 2.0f), cy = Cos(yaw / 2.0f);
    float sp = Sin(pitch / 2.0f), cp = Cos(pitch / 2.0f);
    float sr = Sin(roll / 2.0f), cr = Cos(roll / 2.0f);
    out->x = cy * sp * cr + sy * cp * sr;
    out->y = sy * cp * cr - cy * sp * sr;
    out->z = cy * cp * sr - sy * sp * cr;
    out->w = cy * cp * cr + sy * sp * sr;
    return out;
}

/*
=================
D3DXQuaternionMultiply

The rotation q1 followed by q2, which in the usual quaternion algebra is the product q2 q1.
=================
*/
D3DXQUATERNION* D3DXQuaternionMultiply(D3DXQUATERNION* out, const D3DXQUATERNION* q1,
                                       const D3DXQUATERNION* q2) {
    D3DXQUATERNION r;
    r.x = q2->w * q1->x + q2->x * q1->w + q2->y * q1->z - q2->z * q1->y;
    r.y = q2->w * q1->y - q2->x * q1->z + q2->y * q1->w + q2->z * q1->x;
    r.z = q2->w * q1->z + q2->x * q1->y - q2->y * q1->x + q2->z * q1->w;
    r.w = q2->w * q1->w - q2->x * q1->x - q2->y * q1->y - q2->z * q1->z;
    *out = r;
    return out;
}

/*
=================
D3DXQuaternionNormalize

Scales to unit length; a zero quaternion stays zero.
=================
*/
D3DXQUATERNION* D3DXQuaternionNormalize(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
    float length = sqrtf(q->x * q->x + q->y * q->y + q->z * q->z + q->w * q->w);
    if (length == 0.0f) {
        *out = D3DXQUATERNION(0.0f, 0.0f, 0.0f, 0.0f);
        return out;
    }
    *out = D3DXQUATERNION(q->x / length, q->y / length, q->z / length, q->w / length);
    return out;
}

/*
=================
D3DXVec3Transform

The row (x, y, z, 1) times m, all four components kept.
=================
*/
D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
    D3DXVECTOR4 r;
    r.x = v->x * m->_11 + v->y * m->_21 + v->z * m->_31 + m->_41;
    r.y = v->x * m->_12 + v->y * m->_22 + v->z * m->_32 + m->_42;
    r.z = v->x * m->_13 + v->y * m->_23 + v->z * m->_33 + m->_43;
    r.w = v->x * m->_14 + v->y * m->_24 + v->z * m->_34 + m->_44;
    *out = r;
    return out;
}

/*
=================
D3DXVec3Project

Object space to screen space: through world * view * projection (a NULL matrix is the
identity), divided by w, then x and y to viewport pixels (y down) and z to MinZ..MaxZ.
Without a viewport the normalised device coordinates are returned.
=================
*/
typedef float Lanes __attribute__((vector_size(16)));

typedef int32_t IntLanes __attribute__((vector_size(16)));

// Every entry finite and below 2^30 in size (the bits of its magnitude, as an integer, below
// those of 2^30; infinities and NaNs lie above): the product of three such matrices is finite.
static bool Moderate(const D3DXMATRIX* a, const D3DXMATRIX* b, const D3DXMATRIX* c) {
    IntLanes rows[12], over = {0, 0, 0, 0};
    std::memcpy(rows, a->m, 64);
    std::memcpy(rows + 4, b->m, 64);
    std::memcpy(rows + 8, c->m, 64);
    for (const IntLanes& row : rows) over |= (row & 0x7FFFFFFF) >= 0x4E800000;
    return !(over[0] | over[1] | over[2] | over[3]);
}

// The row `row` times b, summed as D3DXMatrixMultiply sums each row of its result.
static Lanes RowTimes(const float row[4], const D3DXMATRIX* b) {
    Lanes rowsB[4];
    std::memcpy(rowsB, b->m, sizeof rowsB);
    return row[0] * rowsB[0] + row[1] * rowsB[1] + row[2] * rowsB[2] + row[3] * rowsB[3];
}

// The clip-space point of an object's own origin, the common case of projecting a position:
// the last row of world * view * projection, without the other twelve entries. It is exactly
// what the full product and transform give when the zero terms cannot turn into NaN (every
// entry moderate) and the row holds no zero (whose sign those terms could change). False
// otherwise.
static bool ProjectOrigin(const D3DXVECTOR3* v, const D3DXMATRIX* projection,
                          const D3DXMATRIX* view, const D3DXMATRIX* world, D3DXVECTOR4* clip) {
    if (v->x != 0.0f || v->y != 0.0f || v->z != 0.0f || !projection || !view || !world ||
        !Moderate(world, view, projection))
        return false;
    Lanes worldView = RowTimes(world->m[3], view);
    float row[4];
    std::memcpy(row, &worldView, sizeof row);
    Lanes last = RowTimes(row, projection);
    std::memcpy(row, &last, sizeof row);
    if (row[0] == 0.0f || row[1] == 0.0f || row[2] == 0.0f || row[3] == 0.0f) return false;
    *clip = D3DXVECTOR4(row[0], row[1], row[2], row[3]);
    return true;
}

D3DXVECTOR3* D3DXVec3Project(D3DXVECTOR3* out, const D3DXVECTOR3* v,
                             const D3DVIEWPORT9* viewport, const D3DXMATRIX* projection,
                             const D3DXMATRIX* view, const D3DXMATRIX* world) {
    D3DXVECTOR4 clip;
    if (!ProjectOrigin(v, projection, view, world, &clip)) {
        D3DXMATRIX m;
        D3DXMatrixIdentity(&m);
        if (world)
            m = *world;
        if (view)
            D3DXMatrixMultiply(&m, &m, view);
        if (projection)
            D3DXMatrixMultiply(&m, &m, projection);
        D3DXVec3Transform(&clip, v, &m);
    }
    D3DXVECTOR3 r(clip.x / clip.w, clip.y / clip.w, clip.z / clip.w);
    if (viewport) {
        float width = (float)viewport->Width, height = (float)viewport->Height;
        r.x = (float)viewport->X + (1.0f + r.x) * width / 2.0f;
        r.y = (float)viewport->Y + (1.0f - r.y) * height / 2.0f;
        r.z = viewport->MinZ + r.z * (viewport->MaxZ - viewport->MinZ);
    }
    *out = r;
    return out;
}

float D3DXVec3Length(const D3DXVECTOR3* v) {
    return sqrtf(v->x * v->x + v->y * v->y + v->z * v->z);
}
