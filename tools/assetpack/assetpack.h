// The synthetic asset pack: interface art, forms, markup, string files and
// fonts made by code, put under the file ids the interface asks for, so that
// the whole interface can be drawn and tested without the game's own data.
//
// Each area of the interface contributes its files through one function of
// its own (assets_<area>.cpp); the pack's writer calls them all.
#pragma once

#include <cstdint>

namespace assetpack {

// Where an area's files go. `add` stores one archive file under `fileId`
// (a later add of the same id replaces the earlier one); the bytes are
// copied before it returns. `addText` gives one displayed text, UTF-8, under
// its text id in a language: the pack's writer gathers the texts of every
// area and writes the string files once at the end, so no area writes a
// string file of its own.
struct Sink {
    void* ctx;
    void (*add)(void* ctx, uint32_t fileId, const void* data, uint32_t size);
    void (*addText)(void* ctx, uint32_t language, uint32_t textId, const char* utf8);
};

// The root frame, screen base, UI services, forms, fonts and string files.
void AddRoot(const Sink& sink);
// Shared frame art and the controls' skins.
void AddSkins(const Sink& sink);
// Error and reconnect frames, network-wait and countdown dialogs, the
// status icon, progress bars and the loading screen.
void AddScreens(const Sink& sink);
// Interface services: skill icon art and the name creator's texts.
void AddServices(const Sink& sink);
// The options dialog's pictures and texts.
void AddOptions(const Sink& sink);
// The pregame and the character type page: card art and texts.
void AddPregame(const Sink& sink);
// The log-in screens: the logo, the matrix card's cell frame and texts.
void AddAccount(const Sink& sink);
// The dialogs that follow a log-in: the licence agreement files and the
// dialogs' texts.
void AddAccountDialogs(const Sink& sink);
// The model effects table and the pregame scene's models and textures.
void AddModels(const Sink& sink);
// The agent views' files: plain character models, and a placeholder for
// every fixed model, texture and sound file the views read.
void AddAgentViews(const Sink& sink);
// The texts over agents: the speech bubble, the number glyph textures and
// the highlight beside a name.
void AddAgentTexts(const Sink& sink);
// The chat log's speaker lines, time stamp and template link words.
void AddChatLogTexts(const Sink& sink);
// The composite set (assets_composite.h): skeletons, parts, textures, items,
// costumes and tabard art, and the composite data file that describes them.
void AddComposites(const Sink& sink);
// The guild emblem files: tabard shapes with their trims, patterns and
// emblem pictures.
void AddEmblems(const Sink& sink);
// The sound system's category file and reverb file, and the sound files the
// client plays: the pregame's intro and music, the interface's sounds, a
// gapless loop and the ambience script.
void AddSound(const Sink& sink);
// The game view: the titles of the heads-up display's frames and the sky of
// the demo's map.
void AddGameView(const Sink& sink);
// Character creation: the card, state bar, download and doll art and the
// pages' texts.
void AddCharCreate(const Sink& sink);
// The game windows' shared controls: the item image's and the colour pick's
// art.
void AddGameControls(const Sink& sink);
// The words of item names and descriptions.
void AddItems(const Sink& sink);
// The chat window: its texts, its button's and its tabs' art.
void AddChat(const Sink& sink);
// The agents' plates: profession texts and the status dots' art.
void AddAgentPlates(const Sink& sink);
// The HUD's notices: hint texts and picture, the unlock blurb's titles and
// chat lines, a line of speech.
void AddNotices(const Sink& sink);
constexpr uint32_t NOTICES_HINT_PICTURE_FILE = 8257793;
constexpr uint32_t NOTICES_TEXT_HINT_SHORT = 88001;   // 20 characters
constexpr uint32_t NOTICES_TEXT_HINT_PICTURE = 88002;
constexpr uint32_t NOTICES_TEXT_SPEAKER = 88003;
constexpr uint32_t NOTICES_TEXT_SPEECH = 88004;
constexpr uint32_t NOTICES_TEXT_UNLOCK_NAME = 88005;
constexpr uint32_t NOTICES_TEXT_UNLOCK_DESCRIPTION = 88006; // 50 characters
// The map whose description (40 characters) the pack holds.
constexpr uint32_t NOTICES_MAP_DESCRIBED = 1;

// File ids of the sound system's configuration files.
constexpr uint32_t SOUND_CATEGORIES_FILE_ID = 175192;
constexpr uint32_t SOUND_REVERB_FILE_ID = 175191;
// Sound files: the pregame's intro (decoded whole) and its music (above
// 256 KiB, so it streams); the card-select sounds and the character type
// page's; a loop behind an AMP header that trims its ends, decoded whole
// though it is large, since a loop must not gap.
constexpr uint32_t SOUND_INTRO_FILE_ID = 96693;
constexpr uint32_t SOUND_MUSIC_FILE_ID = 134812;
constexpr uint32_t SOUND_UI_FILE_IDS[] = {175324, 175326, 175328, 175330};
constexpr uint32_t SOUND_LOOP_FILE_ID = 175332;
// The chime of a whisper received (a short tone like the interface's).
constexpr uint32_t SOUND_WHISPER_FILE_ID = 152357;
// The game view's closing sound, played as a player leaves the map.
constexpr uint32_t SOUND_VIEW_CLOSE_FILE_ID = 265626;
// The ambience of the demo map's sound source: a sound script that keeps the
// loop going and now and then plays one of the interface's sounds from a
// random side, in the cave's reverb.
constexpr uint32_t SOUND_AMBIENT_FILE_ID = 175334;
// The sky of the demo's map, the texture its environment names (vx-mapwrite
// -sky): the dome's colour from the zenith (the top row) down to the horizon
// (the bottom row).
constexpr uint32_t DEMO_SKY_FILE_ID = 300121;

} // namespace assetpack
