// Self-update: the running program writes a newer program image beside
// itself, starts it with the switch "image" and ends; that copy waits for
// the old process to end, writes itself over the program file and starts it;
// the restarted program clears away the copy and any numbered spares. The
// named mutex "TM-Mutex-OsPatch" keeps the three processes in step.
//
// Program files on this platform: the program is "Vx" without an extension
// where Windows has "Vx.exe". A program file whose extension is empty or
// ".exe" is the main program; the image copy is the program name with ".tmp"
// and spares have ".000", ".001" and on. The copy writes itself over the
// program name without an extension.
//
// Signed images: code from the file servers is never written or started
// unless it carries a valid Ed25519 signature. A signed image is the program
// bytes, then the 64-byte signature over exactly those bytes, then the
// 8-byte magic OSPATCH_SIGNATURE_MAGIC; the whole signed image is written
// (a program file ignores bytes after its end). The public key is set with
// OsPatchSetPublicKey, or else read from the environment variable
// VX_PATCH_PUBLIC_KEY (64 hexadecimal digits). Without a key, or with a
// missing or bad signature, the update is refused with a logged message and
// OsPatchLaunchImage returns false; the current program goes on running.
//
// Writing a file (OsPatch) never leaves a half-written program behind: the
// bytes go to a fresh file "<name>.part" in the same folder, are flushed,
// made executable (mode 0755: only the owner may write) and then renamed
// over the name in one step. The part file is always created anew, never
// through a link; a leftover that is not a regular file of this user is
// left alone and the write refused (logged). A link at the name itself is
// refused too (logged), and never followed: the launch then writes the
// image to a numbered spare instead.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "platform/win32/fileapi.h"

constexpr char OSPATCH_MUTEX_NAME[] = "TM-Mutex-OsPatch";
// The program file's extension on this platform.
constexpr char16_t OSPATCH_PROGRAM_EXT[] = u"";
constexpr char16_t OSPATCH_IMAGE_EXT[] = u".tmp";
// Most characters of a started copy's command line, terminator included: the
// longest command line a process may be given.
constexpr u32 OSPATCH_COMMAND_LINE_CHARS = 32767;
// Largest piece written at once.
constexpr u32 OSPATCH_PIECE_BYTES = 0x10000;
// Numbered spares tried when a file cannot be opened, and at start-up.
constexpr u32 OSPATCH_SPARES = 100;
// Spares tried for the image copy after ".tmp".
constexpr u32 OSPATCH_IMAGE_SPARES = 1000;
// The copy's wait for the program file to become writable.
constexpr u32 OSPATCH_FINISH_WAIT_MS = 2000;
constexpr u32 OSPATCH_SHARING_SLEEP_MS = 50;
constexpr u32 OSPATCH_ABANDONED_SLEEP_MS = 100;

constexpr u32 OSPATCH_PUBLIC_KEY_BYTES = 32;
constexpr u32 OSPATCH_SIGNATURE_BYTES = 64;
constexpr u8 OSPATCH_SIGNATURE_MAGIC[8] = {'V', 'x', 'I', 'm', 'g', 'S', 'g', '1'};
constexpr u32 OSPATCH_TRAILER_BYTES = OSPATCH_SIGNATURE_BYTES + sizeof(OSPATCH_SIGNATURE_MAGIC);
constexpr char16_t OSPATCH_KEY_VARIABLE[] = u"VX_PATCH_PUBLIC_KEY";

// Writes the image (bytes 0: none) beside the target and starts it, or
// starts the target itself when there is no image. The target is `path`
// when it names an existing file, else the program file. True once the start
// succeeded: the caller then ends the process. False, with nothing written
// or started, when the image's signature is missing or not valid, no key
// is configured or the self-update mutex cannot be had. A file that cannot be written or a copy that cannot be
// started ends the program through AssertFail.
bool OsPatchLaunchImage(const void *image, u32 bytes, const char16_t *path, bool imageSwitch);

// Run at every program start before anything else: 0 when this process has
// handed over to another and must end now; 1 when it is to go on running
// (also when the self-update mutex cannot be had: nothing is finished then).
u32 OsPatchFinish();

// Writes the file; 1 on success, 0 on failure (the old file is then left as
// it was). A link at `path` is refused (logged) and left as it is.
u32 OsPatch(const char16_t *path, const void *buffer, u32 bytes, u32 waitMs);

// Starts the executable with the current arguments, without secret switches
// (see oscmd.h), adding " -image" when asked; nonzero on success. A command
// line longer than OSPATCH_COMMAND_LINE_CHARS allows is never shortened: the
// start is refused with a log line.
u32 OsPatchRun(const char16_t *exePath, bool imageSwitch);

// Sets `dst` to the command line of a started copy (terminated), from the
// current command line: the executable's path in double quotes, then the
// current arguments (from the blank after the program name on) without
// secret switches, then " -image" when asked; whole, however long.
void OsPatchBuildCommandLine(CArray<char16_t> *dst, const char16_t *currentCommandLine,
                             const char16_t *exePath, bool imageSwitch);

// An open handle or INVALID_HANDLE_VALUE. A file that cannot be opened is
// first moved aside to a numbered spare; sharing violations are then waited
// out within the budget.
HANDLE OsPatchOpen(const char16_t *path, bool write, u32 waitMs);

// True once this process holds the self-update mutex; false (logged) when
// the mutex cannot be had at all.
bool OsPatchLock();

// Once meant to give the file a null access list (full access for every
// user). That let any user replace a program that others run, so it now
// leaves the file with the permissions it was created with: readable by
// everyone, writable by its owner only.
void OsFileGrantAll(const char16_t *path);

// --- Signatures ------------------------------------------------------------------

// Sets the 32-byte public key that images must be signed with; null goes
// back to reading OSPATCH_KEY_VARIABLE.
void OsPatchSetPublicKey(const u8 *key);

// True when the image ends in a valid signature trailer for the configured
// key; logs why not otherwise.
bool OsPatchVerifyImage(const void *image, u32 bytes);

// Sets `signedImage` to the program bytes followed by their signature
// trailer made with the 32-byte Ed25519 seed. For the tools and tests that
// make signed images.
void OsPatchSignImage(CArray<u8> *signedImage, const void *program, u32 bytes, const u8 *seed);

// --- Test controls ---------------------------------------------------------------

// While set, OsPatch appends the size of every piece it writes.
void OsPatchRecordWrites(CArray<u32> *record);
