// Frame fonts and text styles.
#include "engine/frame/framefont.h"

#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/array.h"
#include "base/rtl/str.h"
#include "engine/frame/frameint.h"

namespace {

// Registration table: language -> size class -> font id.
constexpr u32 SIZE_CLASS_GROWTH = 16;
constexpr u32 FONT_GROWTH = 10;

struct FontSizeClass {
    CArray<FrameFontData> fonts{FONT_GROWTH};
};
struct FontLanguage {
    CArray<FontSizeClass> sizes{SIZE_CLASS_GROWTH};
};

// Indexed by language, then size class, then font id. Indexes skipped over in registration stay as
// empty records, so readers must handle an empty level.
CArray<FontLanguage> s_fontLanguages;
// File names back to back, each with its terminating 0. Font records hold positions in the pool
// rather than pointers, so they stay valid when it grows.
CArray<char16_t> s_namePool;
CArray<FrameCharRange> s_rangePool;

// A null font marks a slot not resolved yet; the height is in pixels.
struct FontCacheEntry {
    HGrFont font;
    u32 flag;
    u32 heightPixels;
};
// Indexed by font id and valid only for the current language and size class, so changing either
// must clear it. Each entry owns one font handle.
CArray<FontCacheEntry> s_fontCache;

CArray<FrameTextStyle> s_styleData;

u32 s_uiLanguage = 0;
// Size class; a negative value uses the fonts of class 0 and gives a UI scale below 1.
i32 s_curScale = 0;

// Grows an array of records that hold arrays to at least count entries, the
// new ones empty.
template <class T>
void GrowRecords(CArray<T> &records, u32 count) {
    while (records.Count() < count)
        new (ArrayPush(records)) T();
}

FontSizeClass *SizeClassesOf(u32 language, u32 *count) {
    *count = 0;
    if (language >= s_fontLanguages.Count())
        return nullptr;
    FontLanguage &entry = s_fontLanguages[language];
    *count = entry.sizes.Count();
    return entry.sizes.m_data;
}

void CacheClear() {
    for (FontCacheEntry &entry : s_fontCache)
        if (entry.font)
            GrFontRelease(entry.font);
    ArrayClear(s_fontCache);
}

float PixelSize() {
    return FrameGetPixelSize();
}

} // namespace

// --- Registration ----------------------------------------------------------------

void FrameRegisterFont(u32 language, u32 uiSize, u32 fontId, u32 flag, FrameFontExtents extents, u32 fileCount,
                       const char16_t *const *fileNames, const FrameCharRange *charRanges) {
    const char16_t *const *filenames = fileNames;
    const FrameCharRange *charRange = charRanges;
    // A height of 0 would make the slot look unregistered, and Resolve would pass over it.
    ASSERT(extents.y);
    ASSERT(!fileCount || filenames);
    ASSERT(!fileCount || charRange);
    GrowRecords(s_fontLanguages, language + 1);
    FontLanguage &lang = s_fontLanguages[language];
    GrowRecords(lang.sizes, uiSize + 1);
    FontSizeClass &size = lang.sizes[uiSize];
    // Registering id 5 in an empty size class makes six slots; 0 to 4 keep height 0 until they are
    // registered.
    while (size.fonts.Count() <= fontId)
        *ArrayPush(size.fonts) = FrameFontData{};
    FrameFontData *data = &size.fonts[fontId];
    // A slot is registered once (a height of 0 marks one never registered).
    ASSERT(data->fileCount == 0 && data->height == 0);
    data->flag = flag;
    data->extentX = extents.x;
    data->height = extents.y;
    data->fileCount = fileCount;
    // Both positions are read before the loop appends, so they point at this font's first file.
    data->firstName = s_namePool.Count();
    data->firstRange = s_rangePool.Count();
    for (u32 i = 0; i < fileCount; ++i) {
        // A null name still takes a place in both pools, so name i and range i keep belonging to
        // the same file.
        const char16_t *name = filenames[i] ? filenames[i] : u"";
        ArrayAddRange(s_namePool, name, StrLen(name) + 1);
        ArrayAdd(s_rangePool, charRange[i]);
    }
}

void FrameRegisterTextStyle(u32 index, u32 font, u32 flags, u32 color, const char16_t *tagName) {
    if (!(color >> 24))
        AssertFail("color.a != 0", __FILE__, __LINE__);
    // Skipped indexes get font 0, opaque white and no tag, so a search by tag passes over them.
    // Unlike a font slot, a style may be registered again and is then replaced.
    while (s_styleData.Count() <= index)
        *ArrayPush(s_styleData) = FrameTextStyle{0, 0, 0xFFFFFFFF, nullptr};
    s_styleData[index] = FrameTextStyle{font, flags, color, tagName};
}

// Drops fonts, styles and cached handles but keeps the current language and size class.
void IFrameFontClearRegistrations() {
    CacheClear();
    for (FontLanguage &lang : s_fontLanguages) {
        for (FontSizeClass &size : lang.sizes)
            ArrayClear(size.fonts);
        ArrayClear(lang.sizes);
    }
    ArrayClear(s_fontLanguages);
    ArrayClear(s_namePool);
    ArrayClear(s_rangePool);
    ArrayClear(s_styleData);
}

const char16_t *IFrameFontFileName(const FrameFontData &data, u32 i) {
    ASSERT(i < data.fileCount);
    u32 at = data.firstName;
    // Names vary in length, so the walk steps over i of them. With firstName 10 and names of 5 and
    // 7 characters, file 2 starts at 10 + 6 + 8 = 24.
    for (u32 k = 0; k < i; ++k)
        at += StrLen(&s_namePool[at]) + 1;
    return &s_namePool[at];
}

FrameCharRange IFrameFontFileRange(const FrameFontData &data, u32 i) {
    ASSERT(i < data.fileCount);
    return s_rangePool[data.firstRange + i];
}

// --- Styles -------------------------------------------------------------------------

i32 FrameFindTextStyleByTag(const char16_t *tagName) {
    const char16_t *textMlFontTag = tagName;
    ASSERT(textMlFontTag);
    // When styles share a tag, the lowest index wins.
    for (u32 i = 0; i < s_styleData.Count(); ++i) {
        const FrameTextStyle &style = s_styleData[i];
        if (style.tagName && !StrCmpI(style.tagName, textMlFontTag))
            return (i32)i;
    }
    return -1;
}

FrameTextStyle FrameGetTextStyle(u32 style) {
    if (!s_styleData.Count())
        return FrameTextStyle{0, 0, 0, nullptr};
    // An index past the end reads the last style: with 8 styles, 20 gives style 7.
    if (style >= s_styleData.Count())
        style = s_styleData.Count() - 1;
    while (style > 0 && !(s_styleData[style].color >> 24))
        --style;
    if (!(s_styleData[style].color >> 24))
        AssertFail("s_styleData[style].color.a != 0", __FILE__, __LINE__);
    return s_styleData[style];
}

// --- Fonts ----------------------------------------------------------------------------

const FrameFontData *IFrameFontDataFor(u32 language, i32 uiSize, u32 *count) {
    *count = 0;
    if (!s_fontLanguages.Count())
        return nullptr;
    u32 sizeCount;
    FontSizeClass *sizes = SizeClassesOf(language, &sizeCount);
    // A language without size classes uses those of language 0.
    if (!sizeCount) {
        sizes = SizeClassesOf(0, &sizeCount);
        if (!sizeCount)
            return nullptr;
    }
    // The size class is clamped to the registered ones: with three, -2 gives 0 and 7 gives 2. The
    // chosen class may itself be empty, so callers check the count too.
    u32 index = uiSize < 0 ? 0 : (u32)uiSize;
    if (index >= sizeCount)
        index = sizeCount - 1;
    *count = sizes[index].fonts.Count();
    return sizes[index].fonts.m_data;
}

namespace {

// The entry must hold no font yet, as its handle is overwritten. With files, the height comes from
// the finished font's metrics; without them, the default font is paired with the registered
// height.
void FillEntry(FontCacheEntry *entry, const FrameFontData &data) {
    entry->flag = data.flag;
    if (data.fileCount) {
        entry->font = GrFontCreate(false, GrFontMetrics{data.extentX, data.height});
        for (u32 i = 0; i < data.fileCount; ++i) {
            const char16_t *name = IFrameFontFileName(data, i);
            if (!*name)
                continue;
            const FrameCharRange range = IFrameFontFileRange(data, i);
            // The renderer's range ends one past its last character.
            GrFontAddRange(entry->font, range.first & 0xFFFF, (range.last & 0xFFFF) + 1, name);
        }
        GrFontMetrics metrics;
        GrFontGetMetrics(&metrics, entry->font);
        entry->heightPixels = metrics.height;
    } else {
        entry->font = GrFontCreateDefault();
        entry->heightPixels = data.height;
    }
}

// Builds the font on first use and answers from the cache afterwards. The reference is good only
// until the cache grows or is cleared.
const FontCacheEntry &Resolve(u32 fontId) {
    if (s_fontCache.Count() <= fontId) {
        const u32 old = s_fontCache.Count();
        ArraySetCount(s_fontCache, fontId + 1);
        for (u32 i = old; i <= fontId; ++i)
            s_fontCache[i] = FontCacheEntry{};
    }
    if (s_fontCache[fontId].font)
        return s_fontCache[fontId];
    // Each step below 0 takes a tenth off the UI scale, which would reach 0 at -10.
    ASSERT(s_curScale > -10);
    u32 count;
    const FrameFontData *fontDataArray = IFrameFontDataFor(s_uiLanguage, s_curScale, &count);
    if (!fontDataArray || !count) {
        FontCacheEntry &entry = s_fontCache[fontId];
        entry.font = GrFontCreateDefault();
        entry.flag = 0;
        entry.heightPixels = FRAME_FONT_DEFAULT_HEIGHT;
        return entry;
    }
    // An unregistered id borrows the nearest registered slot below it. With six slots and 2 and 3
    // empty, id 3 uses 1 and id 9 uses 5. The result never exceeds fontId, so it is within the
    // cache just extended.
    u32 fontDataIndex = fontId < count ? fontId : count - 1;
    while (fontDataIndex > 0 && !fontDataArray[fontDataIndex].height)
        --fontDataIndex;
    if (!fontDataArray[fontDataIndex].height)
        AssertFail("(*fontDataArray)[fontDataIndex].height != 0", __FILE__, __LINE__);
    if (!s_fontCache[fontDataIndex].font)
        FillEntry(&s_fontCache[fontDataIndex], fontDataArray[fontDataIndex]);
    // The borrowing slot needs a handle of its own because CacheClear releases every entry
    // separately. The source's flag is not passed on.
    if (fontDataIndex != fontId) {
        const FontCacheEntry &source = s_fontCache[fontDataIndex];
        FontCacheEntry &entry = s_fontCache[fontId];
        entry.font = (HGrFont)HandleDuplicate(source.font);
        entry.heightPixels = source.heightPixels;
        entry.flag = 0;
    }
    return s_fontCache[fontId];
}

} // namespace

void FrameGetFont(u32 fontId, HGrFont *font, float *height, u32 *flag) {
    const FontCacheEntry &entry = Resolve(fontId);
    // The caller gets its own handle and must release it; clearing the cache does not take it
    // away.
    if (font)
        *font = (HGrFont)HandleDuplicate(entry.font);
    if (height)
        *height = (float)entry.heightPixels * PixelSize();
    if (flag)
        *flag = entry.flag;
}

float FrameGetStyleFontHeight(i32 style) {
    ASSERT(style != FRAME_TEXT_STYLE_DEFAULT);
    float height;
    // No font is asked for, so there is no handle to release.
    FrameGetFont(FrameGetTextStyle((u32)style).font, nullptr, &height, nullptr);
    return height;
}

// Size class -3 gives 0.7. From 0 up, the scale is the ratio of the registered heights of font 0:
// 18 against 12 in language 0, class 0 gives 1.5.
float FrameGetUiScale() {
    if (s_curScale < 0)
        return 1.0f + 0.1f * (float)s_curScale;
    u32 baseCount, curCount;
    const FrameFontData *base = IFrameFontDataFor(0, 0, &baseCount);
    const FrameFontData *current = IFrameFontDataFor(s_uiLanguage, s_curScale, &curCount);
    // Covers both lookups ending at the same fonts, and keeps a zero base height out of the
    // division.
    if (!base || !baseCount || !current || !curCount || base == current || !base[0].height)
        return 1.0f;
    return (float)current[0].height / (float)base[0].height;
}

void FrameFontSetUiLanguage(u32 language) {
    s_uiLanguage = language;
    CacheClear();
}

void FrameFontSetUiSize(i32 sizeClass) {
    s_curScale = sizeClass;
    CacheClear();
}

// Registrations, language and size class stay, so each font is built again when next asked for.
void FrameFontReset() {
    CacheClear();
}

u32 FrameFontGetUiLanguage() {
    return s_uiLanguage;
}

i32 FrameFontGetUiSize() {
    return s_curScale;
}

// --- Frames -----------------------------------------------------------------------------------

void FrameSetTextStyle(FrameId frameId, u32 style) {
    ASSERT(frameId);
    Frame *frame = IFrameFromId(frameId);
    // Stored before the message goes out, so the handler already reads the new style. The handler
    // may destroy the frame, which is why nothing touches it after the send.
    frame->text.style = style;
    IFrameSendMessage(frame, FRAME_MSG_TEXT_STYLE, nullptr, nullptr);
}

u32 FrameGetTextStyleIndex(FrameId frameId) {
    ASSERT(frameId);
    return IFrameFromId(frameId)->text.style;
}

float FrameGetFontHeight(FrameId frameId) {
    ASSERT(frameId);
    return FrameGetStyleFontHeight((i32)IFrameFromId(frameId)->text.style);
}

void IFrameTextConstruct(Frame *frame, Frame *parent) {
    // The parent's style is copied once; setting the parent's style later does not change this
    // frame's.
    frame->text.style = parent ? parent->text.style : 0;
}
