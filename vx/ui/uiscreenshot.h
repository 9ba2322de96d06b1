// Screenshots: the screenshot key saves the current picture as a numbered
// JPEG file ("vx001.jpg" .. "vx999.jpg") in the "Screens" folder of the
// user data folder, or as a bitmap with the "bmp" switch or when the JPEG
// cannot be written. The capture takes two steps one frame apart: the first
// raises the scene's detail and hides the cursor (and, for the variant
// without interface, the interface), the second reads the back buffer,
// writes the file, restores everything and reports in the chat. The root
// frame owns the key and calls the two steps.
#pragma once

#include "base/rtl/types.h"

constexpr char16_t UI_SCREENSHOT_FOLDER[] = u"Screens";
constexpr u32 UI_SCREENSHOT_NUMBER_MAX = 999;
// Chat channel and texts of the report.
constexpr u32 UI_SCREENSHOT_CHAT_CHANNEL = 10;
constexpr u32 UI_SCREENSHOT_TEXT_SAVED = 1862;  // with the path as a literal
constexpr u32 UI_SCREENSHOT_TEXT_FAILED = 1863; // no folder or no free number

// First step (nothing while a capture waits for its second): keepInterface
// 0 hides the interface too.
void UiScreenshotPrepare(u32 keepInterface);
// Second step, on the frame after the first (asserts that one was prepared).
void UiScreenshotTake();
// The next file's path (capacity characters): the folder is made when
// missing; the number is one above the highest in use, or, past 999, the
// lowest free one. 0 when the folder cannot be made, no number is free or
// the path does not fit.
u32 UiScreenshotMakePath(u32 capacity, char16_t *path);
// Reads the back buffer and writes it to path (a ".jpg" path; the bitmap
// takes the same path with ".bmp"; capacity is path's buffer, which then
// holds the bitmap's path). Non-zero when a file was written.
u32 UiScreenshotCapture(u32 capacity, char16_t *path);

// --- Tests only ----------------------------------------------------------------
// Whether a capture waits for its second step.
bool UiScreenshotIsPrepared();
