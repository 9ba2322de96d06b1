// The asset pack's files for the options dialog (see assetpack.h): the music
// plug-in status pictures and the English texts of the dialog and its
// general, graphics and sound pages.
#include "tools/assetpack/assetpack.h"

#include <cmath>
#include <vector>

#include "base/rtl/array.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/gr/img/imgtga.h"

namespace assetpack {

namespace {

// Draws one picture and hands it, with a fixed table of texts, to the sink the caller supplies.
// AddOptions is the way in: it has the status sheet painted into a pixel buffer, encoded as a TGA
// image and added under this file id, then passes on the table's rows one by one. The two halves
// share nothing but the sink, and nothing is kept between calls.
constexpr uint32_t FILE_PLUGIN_STATUS = 153578;

// The four plug-in status pictures in a 128 x 128 sheet, 64 x 64 each: a
// grey ring (0, not running), a green disc (1, loaded), an amber disc (2)
// and a blue disc (3), each with a white note.
void AddPluginStatus(const Sink &sink) {
    // The sheet is two cells a side, numbered along the rows: 0 and 1 on top, 2 and 3 below. The
    // divisions by 2 and the centre offset of 32 below rest on this ratio, so they must change
    // together with either size.
    constexpr uint32_t SIZE = 128, CELL = 64;
    // Zero is fully transparent, so whatever the shapes leave unpainted, such as the corners and
    // the ring's middle, stays see-through.
    std::vector<u32> px(SIZE * SIZE, 0);
    // Indexed by cell number; each is alpha, red, green, blue from the high byte down, matching
    // the ARGB8888 format given to the encoder.
    const u32 colors[4] = {0xFF808890, 0xFF40B050, 0xFFE0A030, 0xFF4080E0};
    for (u32 cell = 0; cell < 4; ++cell) {
        // Cell 3 has column 3 % 2 = 1 and row 3 / 2 = 1, so its centre is (96, 96).
        const float cx = (float)(cell % 2 * CELL) + 32, cy = (float)(cell / 2 * CELL) + 32;
        for (u32 y = cell / 2 * CELL; y < (cell / 2 + 1) * CELL; ++y)
            for (u32 x = cell % 2 * CELL; x < (cell % 2 + 1) * CELL; ++x) {
                // The added half measures from the pixel's middle, which keeps the shape
                // symmetric: columns 31 and 32 lie 0.5 to either side of a centre at 32.
                const float d = std::sqrt((x + 0.5f - cx) * (x + 0.5f - cx) + (y + 0.5f - cy) * (y + 0.5f - cy));
                // In cell 0 the pixel (56, 32) is about 24.5 from the centre and is coloured,
                // while (50, 32) at about 18.5 is left clear; a disc would fill both. The radius
                // of 26 leaves a margin of 6 within the cell.
                const bool ring = cell == 0 ? d <= 26 && d >= 21 : d <= 26;
                if (ring)
                    px[y * SIZE + x] = colors[cell];
                // The note: a stem and a head.
                const float nx = x + 0.5f - cx, ny = y + 0.5f - cy;
                // Offsets run in halves, so the stem covers 4.5, 5.5 and 6.5: three pixels wide.
                const bool stem = nx >= 4 && nx <= 7 && ny >= -14 && ny <= 8;
                // A circle about (-1, 9) whose squared radius is 30; its rightmost pixels, at 3.5,
                // touch the stem without a gap.
                const bool head = (nx + 1) * (nx + 1) + (ny - 9) * (ny - 9) <= 30;
                // Painted after the disc so that white replaces its colour; the ring gets no note.
                if (cell != 0 && (stem || head))
                    px[y * SIZE + x] = 0xFFFFFFFF;
            }
    }
    // The encoder takes the address of a pointer to the pixels, hence this named variable; px must
    // outlive the call.
    void *level = (void *)px.data();
    CArray<u8> tga;
    // If encoding fails no picture is added, and AddOptions still goes on to the texts.
    if (ImgTgaWrite(&level, nullptr, GR_FORMAT_ARGB8888, {SIZE, SIZE}, 1, &tga))
        sink.add(sink.ctx, FILE_PLUGIN_STATUS, tga.m_data, tga.Count());
}

// The text points at a string literal, which lives as long as the program.
struct TextEntry {
    u32 id;
    const char *text;
};

// Rows are grouped by page, not sorted by id. Equal wording recurs under separate ids, such as
// "Low" for terrain, textures, shadows and shaders, so one control's text can change without the
// others. Marks such as %str1% are passed on as written.
const TextEntry TEXTS[] = {
    // The dialog and its tabs.
    {1345, "Options"},
    {1346, "Build %num1% (%str1%)"},
    {38697, "General"},
    {38698, "Interface"},
    {38699, "Controls"},
    {38700, "Graphics"},
    {38701, "Sound"},
    // General page.
    {38702, "General Options"},
    {1377, "Language:"},
    {56290, "Voice language:"},
    {56291, "Same as text"},
    {1378, "Chat filter:"},
    {1379, "Off"},
    {1380, "Normal"},
    {1381, "Strict"},
    {78873, "Clock:"},
    {78874, "Off"},
    {78875, "12 hours"},
    {78876, "24 hours"},
    {31686, "Damage numbers:"},
    {100272, "Field of view:"},
    {100273, "Camera speed:"},
    {73953, "Show the ratings notice"},
    {1393, "Walk by clicking"},
    {1394, "Invert the mouse"},
    {1415, "Double tap to dodge"},
    {78871, "Lock the compass"},
    {1392, "Act on a click"},
    {73529, "Target enemies automatically"},
    {73530, "Target others automatically"},
    {1405, "Highlight the target"},
    {55111, "Escape does not close windows"},
    {55110, "No tips on skill keys"},
    {76863, "Short skill descriptions"},
    {100269, "Whispers from friends only"},
    {100271, "Time stamps in chat"},
    {100286, "Collapse bags"},
    {100287, "Show item rarity"},
    {1476, "Names of others"},
    {1478, "Names of targets"},
    {78225, "Fade distant name tags"},
    {55297, "No tips on skill effects"},
    {56289, "Skill names in floaters"},
    {2573, "%str1% (test)"},
    {71289, "%str1% - %str2%"},
    {1382, "%str1% cannot be chosen now."},
    {40930, "%str1% is not available in this region."},
    // Language names.
    {2563, "English"},
    {2564, "Korean"},
    {2565, "French"},
    {2566, "German"},
    {2567, "Italian"},
    {2568, "Spanish"},
    {2569, "Chinese"},
    {2570, "Test"},
    {57795, "Japanese"},
    {44179, "Polish"},
    {58781, "Russian"},
    {2572, "Borealic"},
    // Graphics page.
    {1349, "Graphics"},
    {1350, "Resolution:"},
    {1351, "Window"},
    {78864, "Borderless window"},
    {100267, "Full-screen window"},
    {1352, "%str1%"},
    {1353, "Refresh rate:"},
    {1354, "%num1% Hz"},
    {1355, "Default"},
    {1356, "The display cannot show this mode. The previous mode was restored."},
    {1357, "Quality:"},
    {1358, "Faster"},
    {1359, "Nicer"},
    {1360, "None"},
    {1361, "2x"},
    {1362, "4x"},
    {1363, "8x"},
    {100268, "16x"},
    {1364, "Anti-aliasing:"},
    {1395, "Interface size:"},
    {1396, "Small"},
    {1397, "Automatic"},
    {1398, "Normal"},
    {1399, "Large"},
    {1366, "Advanced"},
    {1388, "Terrain:"},
    {1389, "Low"},
    {1390, "Medium"},
    {1391, "High"},
    {1383, "Reflections:"},
    {1384, "None"},
    {1385, "Terrain"},
    {1386, "Terrain and sky"},
    {1387, "All"},
    {1406, "Textures:"},
    {1407, "Low"},
    {1408, "Medium"},
    {1409, "High"},
    {1400, "Shadows:"},
    {1401, "None"},
    {1402, "Low"},
    {1403, "Medium"},
    {1404, "High"},
    {100274, "Highest"},
    {44168, "Shaders:"},
    {44169, "Low"},
    {44170, "Medium"},
    {44171, "High"},
    {78865, "Frame limit:"},
    {78866, "30"},
    {78867, "60"},
    {78868, "Display"},
    {1368, "Gamma:"},
    {73189, "Force texture filtering"},
    {1365, "Post-processing"},
    {1369, "Vertical sync"},
    {94122, "Full resolution for players"},
    {78869, "No level of detail"},
    {1367, "Auto detect"},
    {1370, "Renderer: %str1%"},
    {1372, "Direct3D 9"},
    {1373, "Keep this display mode?"},
    {1374, "Keep"},
    {30, "Revert"},
    // Sound page.
    {1410, "Sound Options"},
    {78870, "Master volume"},
    {1413, "Music"},
    {1411, "Ambient"},
    {1412, "Effects"},
    {38705, "Dialogue"},
    {38706, "Interface"},
    {50543, "Mute when inactive"},
    {1414, "Sound quality"},
    {50541, "Higher quality uses more memory."},
    {50542, "Best"},
    {38707, "Hardware 3-D sound"},
    {38708, "Environment effects"},
    {83476, "Optimise stereo"},
    {83470, "Speakers: %str1%"},
    {83471, "Unknown"},
    {83472, "Headphones"},
    {83473, "Stereo"},
    {83474, "Surround"},
    {83475, "5.1"},
    {22, "Reset"},
    {481, "The music plug-in is loaded."},
    {482, "The music plug-in is busy."},
    {483, "The music plug-in is not running."},
};

} // namespace

void AddOptions(const Sink &sink) {
    AddPluginStatus(sink);
    // The loop takes its length from the table, so a new row needs no other change here.
    for (const TextEntry &t : TEXTS)
        sink.addText(sink.ctx, 0, t.id, t.text);
}

} // namespace assetpack
