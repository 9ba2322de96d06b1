// The e-mail page of the account creation: the address twice and the
// password twice, each pair checked as the player types, with a marker
// image and an error text per check. The page tells its screen whether all
// four checks pass (notification 6) or not (7) after every change, and
// answers message 70 with what was entered.
//
// The passwords live only in the two password edits and in the record a
// caller asks for, which the caller wipes once it has used it. Both are
// password edits, so an event recording keeps only '*' for what is typed
// into them.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/frame.h"

constexpr u32 ACT_CR_EMAIL_CHARS = 64;
constexpr u32 ACT_CR_PASSWORD_CHARS = 101;
// A password must be longer than this.
constexpr u32 ACT_CR_PASSWORD_MIN_EXCLUSIVE = 6;

// The answer to message 70: 330 bytes, the address at 0, the password at 128.
struct ActCrEmailRecord {
    char16_t email[ACT_CR_EMAIL_CHARS];
    char16_t password[ACT_CR_PASSWORD_CHARS];
};
static_assert(sizeof(ActCrEmailRecord) == 330, "the e-mail page record is 330 bytes");
static_assert(__builtin_offsetof(ActCrEmailRecord, password) == 128, "the password follows the address");

constexpr u32 ACT_CR_EMAIL_MSG_GET_RECORD = 70; // -; ActCrEmailRecord out

// Notifications to the screen.
enum : u32 {
    ACT_CR_EMAIL_NOTIFY_VALID = 6,
    ACT_CR_EMAIL_NOTIFY_INVALID = 7,
};

// Children of the page, by control code.
enum : i32 {
    ACT_CR_EMAIL_EXPLAIN = 0,
    ACT_CR_EMAIL_POLICY = 1,
    ACT_CR_EMAIL_TEXT = 2,
    ACT_CR_EMAIL_EDIT = 3,
    ACT_CR_EMAIL_VERIFY_TEXT = 4,
    ACT_CR_EMAIL_VERIFY_EDIT = 5,
    ACT_CR_PASSWORD_TEXT = 6,
    ACT_CR_PASSWORD_EDIT = 7,
    ACT_CR_PASSWORD_VERIFY_TEXT = 8,
    ACT_CR_PASSWORD_VERIFY_EDIT = 9,
    ACT_CR_EMAIL_BORDER = 10,
    ACT_CR_EMAIL_ERROR_IMAGE_FIRST = 11, // 11 to 14, one per check
    ACT_CR_EMAIL_ERROR_TEXT_FIRST = 16,  // 16 to 19, one per check
};
// The four checks, in the order they run.
enum : u32 {
    ACT_CR_CHECK_EMAIL = 0,
    ACT_CR_CHECK_EMAIL_VERIFY = 1,
    ACT_CR_CHECK_PASSWORD = 2,
    ACT_CR_CHECK_PASSWORD_VERIFY = 3,
    ACT_CR_CHECKS = 4,
};
constexpr u32 ACT_CR_CHECKS_ALL = 0xF;

// Images of the marker beside a check.
constexpr u32 ACT_CR_IMAGE_VALID = 1;
constexpr u32 ACT_CR_IMAGE_INVALID = 3;
// The art the markers are cut from: four 64 x 64 pictures side by side.
constexpr u32 ACT_CR_IMAGE_FILE = 144535;

// The checks that pass, bit n for check n: an address of the form a@b.c, the
// same address again (exactly, letter case included), a password of more
// than six characters, and the same password again.
u32 ActCrEmailValidate(const char16_t *email, const char16_t *emailVerify, const char16_t *password,
                       const char16_t *passwordVerify);

int ActCrEmailProc(const FrameMsgHdr &hdr, void *msg, void *out);
