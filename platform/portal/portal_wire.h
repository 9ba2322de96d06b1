// The portal library's loopback protocol with its service (played by the
// test peer). A connection starts with the four bytes "VXPL"; then both
// sides send frames {u16 type, u16 payload bytes, payload}, little-endian,
// payloads of at most PORTAL_WIRE_MAX_PAYLOAD bytes.
//
// Log-in is a challenge and a proof, so that neither the name nor the
// password crosses the wire: the client names the account by its key
// SHA-1(lower-cased name as UTF-16LE), the service answers a 16-byte
// challenge, and the client proves the password with
// SHA-1(challenge | client nonce | verifier), verifier =
// SHA-1(password as UTF-16LE | lower-cased name as UTF-16LE). SHA-1 here is
// the standard one, digests in their usual byte order.
//
// Client to service                        Service to client
//   1 hello  {u32 version, u32 program id,   129 challenge {16 bytes}
//            product (16 UTF-16 units)}      130 log-in status {u16 status, u16 detail x3,
//   2 log-in {20 account key, 16 nonce,          u32 second-step kind, 16 user id}
//            language (8 bytes)}             131 accounts {u16 status, u16 count <= 8,
//   3 proof  {20 bytes}                          count x 64 UTF-16 units}
//   4 second {u32 flag, 17 UTF-16 units}     132 token {u16 status, u16 detail x3, 16 token}
//   5 list   {product}
//   6 token  {product, account (64 units)}
// Texts are zero-padded fixed fields; a field without a terminator is cut
// to its size less one by the reader.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t PORTAL_WIRE_MAGIC = 0x4C505856; // "VXPL"
constexpr uint32_t PORTAL_WIRE_VERSION = 1;
constexpr uint32_t PORTAL_WIRE_HEADER = 4;
constexpr uint32_t PORTAL_WIRE_MAX_PAYLOAD = 4 + 8 * 128;

enum : uint16_t {
    PORTAL_WIRE_HELLO = 1,
    PORTAL_WIRE_LOGIN = 2,
    PORTAL_WIRE_PROOF = 3,
    PORTAL_WIRE_SECOND = 4,
    PORTAL_WIRE_LIST = 5,
    PORTAL_WIRE_TOKEN = 6,
    PORTAL_WIRE_CHALLENGE = 129,
    PORTAL_WIRE_STATUS = 130,
    PORTAL_WIRE_ACCOUNTS = 131,
    PORTAL_WIRE_TOKEN_REPLY = 132,
};

// Fixed payload sizes.
constexpr uint32_t PORTAL_WIRE_PRODUCT_BYTES = 32;
constexpr uint32_t PORTAL_WIRE_NAME_BYTES = 128;
constexpr uint32_t PORTAL_WIRE_HELLO_BYTES = 8 + PORTAL_WIRE_PRODUCT_BYTES;
constexpr uint32_t PORTAL_WIRE_LOGIN_BYTES = 20 + 16 + 8;
constexpr uint32_t PORTAL_WIRE_PROOF_BYTES = 20;
constexpr uint32_t PORTAL_WIRE_SECOND_UNITS = 17; // 16 characters and room for none more
constexpr uint32_t PORTAL_WIRE_SECOND_BYTES = 4 + 2 * PORTAL_WIRE_SECOND_UNITS;
constexpr uint32_t PORTAL_WIRE_LIST_BYTES = PORTAL_WIRE_PRODUCT_BYTES;
constexpr uint32_t PORTAL_WIRE_TOKEN_BYTES = PORTAL_WIRE_PRODUCT_BYTES + PORTAL_WIRE_NAME_BYTES;
constexpr uint32_t PORTAL_WIRE_CHALLENGE_BYTES = 16;
constexpr uint32_t PORTAL_WIRE_STATUS_BYTES = 8 + 4 + 16;
constexpr uint32_t PORTAL_WIRE_TOKEN_REPLY_BYTES = 8 + 16;

struct PortalWireFrame {
    uint16_t type;
    uint16_t bytes;
    const uint8_t *payload; // inside the reader's buffer
};

// Takes one frame from the front of `data`: the bytes it used, 0 when the
// frame is not complete yet, -1 when the bytes cannot be a frame (payload
// too large).
int32_t PortalWireRead(const uint8_t *data, size_t bytes, PortalWireFrame *frame);
// Appends a frame to `out` (room for PORTAL_WIRE_HEADER + bytes); returns its size.
uint32_t PortalWireWrite(uint8_t *out, uint16_t type, const void *payload, uint16_t bytes);

// The service's replies as the client reads them. False when the frame is
// not of that type or its payload has the wrong size.
struct PortalWireStatus {
    uint16_t status;
    uint16_t detail[3];
    uint32_t secondKind;
    uint8_t userId[16];
};
struct PortalWireAccounts {
    uint16_t status;
    uint32_t count;                        // at most 8
    char16_t names[8][64];                 // each terminated
};
struct PortalWireToken {
    uint16_t status;
    uint16_t detail[3];
    uint8_t token[16];
};
bool PortalWireParseChallenge(const PortalWireFrame &frame, uint8_t challenge[16]);
bool PortalWireParseStatus(const PortalWireFrame &frame, PortalWireStatus *out);
bool PortalWireParseAccounts(const PortalWireFrame &frame, PortalWireAccounts *out);
bool PortalWireParseToken(const PortalWireFrame &frame, PortalWireToken *out);

// Standard SHA-1 over the concatenation of `count` buffers.
void PortalWireSha1(uint8_t digest[20], uint32_t count, const void *const *buffers, const size_t *bytes);
// The account key and the verifier of a name and password (UTF-16, at most
// 63 and 100 units are used; A-Z of the name lower-cased).
void PortalWireAccountKey(const char16_t *userName, uint8_t key[20]);
void PortalWireVerifier(const char16_t *userName, const char16_t *password, uint8_t verifier[20]);
void PortalWireProof(const uint8_t challenge[16], const uint8_t nonce[16], const uint8_t verifier[20],
                     uint8_t proof[20]);
// Copies a zero-padded UTF-16 field of `units` units into `dest` (units + 1
// room not needed: the copy is cut to units - 1 and terminated).
void PortalWireTextIn(char16_t *dest, const uint8_t *field, uint32_t units);
// Writes `text` (may be null) as a zero-padded field of `units` units; cut to units - 1.
void PortalWireTextOut(uint8_t *field, const char16_t *text, uint32_t units);
// Wipes memory so that the compiler cannot drop it.
void PortalWireWipe(void *data, size_t bytes);
