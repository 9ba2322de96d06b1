// The text system's tables: the string files of every language, the
// security bits of enciphered strings, and the compiled-in texts.
#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/ossysteminfo.h"
#include "vx/const/const.h"

namespace {

// An archive file-id path: two characters and the terminator.
struct FilePath {
    // The third element stays 0, so a pointer to name can be passed around as an ordinary
    // terminated string.
    char16_t name[3];
};

// Writes fileId - 1 as two digits in base 65280, low digit first, each raised by 256. The raise
// keeps a digit from being 0, which would end the string early, and the largest low digit, 65279,
// becomes 65535 and still fits a char16_t. For 120000 the digits of 119999 are 54719 and 1, stored
// as 54975 and 257. The id must be at least 1, since 0 would wrap around. ConstFilePathOf in
// constrows.h uses the same formula, so the two have to change together.
constexpr FilePath MakePath(u32 fileId) {
    return {{(char16_t)((fileId - 1) % 65280 + 256), (char16_t)((fileId - 1) / 65280 + 256), 0}};
}

// The archive's string files: language l, file k has id
// STRING_FILE_ID_BASE + l * 100 + k. Languages 11 to 16 have none.
constexpr u32 STRING_FILE_ID_BASE = 120000;
// Decides between a path and a null pointer in MakeFileIdRows. A new language with string files
// has to be admitted here, or its entries stay null.
constexpr bool HasStringFiles(u32 language) {
    return language <= 10 || language == 17;
}

// Holds the characters of the paths themselves; the pointer table further down only points into
// it.
struct StringFilePaths {
    FilePath path[CONST_TEXT_LANGUAGES][CONST_STRING_FILES];
};
// Builds paths for all languages, even those without files. Leaving those out is left to
// MakeFileIdRows, which keeps the id arithmetic here uniform.
constexpr StringFilePaths MakeStringFilePaths() {
    StringFilePaths out{};
    for (u32 l = 0; l < CONST_TEXT_LANGUAGES; ++l) {
        // File 5 of language 2 gets id 120000 + 200 + 5 = 120205. The step of 100 per language
        // means CONST_STRING_FILES must not exceed 100, or the last files of one language would
        // share ids with the first files of the next.
        for (u32 k = 0; k < CONST_STRING_FILES; ++k)
            out.path[l][k] = MakePath(STRING_FILE_ID_BASE + l * 100 + k);
    }
    return out;
}
// Must stay an object with static storage: s_fileIdRows keeps addresses into it, and a constant
// expression may only hold addresses of such objects.
constexpr StringFilePaths s_stringFilePath = MakeStringFilePaths();

// The same two dimensions as StringFilePaths, but with pointers, so that a missing file can be
// shown as null.
struct FileIdRows {
    const char16_t *row[CONST_TEXT_LANGUAGES][CONST_STRING_FILES];
};
// For a language without string files each entry of its row becomes null. The row itself still
// exists, so readers have to test the entries and not the row.
constexpr FileIdRows MakeFileIdRows() {
    FileIdRows out{};
    for (u32 l = 0; l < CONST_TEXT_LANGUAGES; ++l) {
        for (u32 k = 0; k < CONST_STRING_FILES; ++k)
            out.row[l][k] = HasStringFiles(l) ? s_stringFilePath.path[l][k].name : nullptr;
    }
    return out;
}
constexpr FileIdRows s_fileIdRows = MakeFileIdRows();
constexpr auto &s_fileId = s_fileIdRows.row;

// Enciphered strings: the ranges of text ids the archive's string files
// hold keyed, which only server text can name.
struct IdRange {
    u32 first;
    // Inclusive: the loop in MakeSecureBits also marks this id.
    u32 last;
};
// Each range covers 256 ids, for example 49152 to 49407. Adding a line is enough to mark more ids,
// since the bitmap is built from this list. The ids must lie below TEXT_IDS; one beyond the last
// word would index outside the array, which the compiler rejects in a constant expression.
constexpr IdRange s_secureRanges[] = {
    {49152, 49407}, // server announcements
    {61440, 61695}, // event rewards
    {99328, 99583}, // unreleased content
};

// Rounds up so that a partly used last word is still counted: 32 ids need one word, while 33 ids
// give (33 + 31) / 32 = 2.
constexpr u32 SECURE_WORDS = (TEXT_IDS + 31) / 32;
struct SecureBits {
    u32 word[SECURE_WORDS];
};
// Starts with all bits clear and sets one bit per id in the ranges, so an id not listed reads as
// 0.
constexpr SecureBits MakeSecureBits() {
    SecureBits out{};
    for (const IdRange &range : s_secureRanges) {
        // Id 49153 lands in word 1536 as bit 1. The bits are combined with OR, so ranges that
        // share a word or overlap do not erase each other.
        for (u32 id = range.first; id <= range.last; ++id)
            out.word[id / 32] |= 1u << (id % 32);
    }
    return out;
}
constexpr SecureBits s_secureBits = MakeSecureBits();

// Variants in the order English, Korean, French, German, Italian, Spanish,
// Traditional Chinese, Simplified Chinese, Japanese, Polish, Russian. A null
// variant repeats the English text.
struct TextEmbRow {
    // Repeats the row's position. Lookups do not read it; it exists for RowsInOrder to compare
    // with the real position.
    u32 row;
    // Indexed by language number in the order given above. Variants left off the end of an
    // initializer are null until Complete fills them in.
    const char *variant[TEXTEMB_VARIANTS];
};
// Wraps the array in a struct because a plain array can be neither passed nor returned by value,
// and Complete needs both.
struct TextEmbTable {
    TextEmbRow row[TEXTEMBS];
};

// Takes a copy of the table, replaces each null variant with the row's English text and returns
// the result. Row 13 lists only English and Korean, so its variants from 2 on all become "OK".
// English itself has no substitute, so each row must supply it; then a lookup cannot yield null.
constexpr TextEmbTable Complete(TextEmbTable table) {
    for (TextEmbRow &row : table.row) {
        for (const char *&variant : row.variant) {
            if (!variant)
                variant = row.variant[0];
        }
    }
    return table;
}

// A text's position is its number, so new texts go at the end with the next number and TEXTEMBS
// grows with them. Translations with placeholders must keep the same specifiers in the same order,
// because one argument list serves all languages: row 17 takes three %u values in each variant.
// Row 10 takes a %S instead. An ampersand in a button or menu label marks the access key, which is
// why the Korean labels append it in parentheses, as in (&L).
constexpr TextEmbTable s_textEmbTable = Complete({{
    {0, {"Kestrane is currently installed at this location:", "Kestrane이(가) 현재 설치된 위치:",
         "Kestrane est actuellement installé à cet emplacement :", "Kestrane ist zurzeit hier installiert:",
         "Kestrane è attualmente installato in questo percorso:", "Kestrane está instalado en esta ubicación:"}},
    {1, {"What would you like to do?", "무엇을 하시겠습니까?", "Que voulez-vous faire ?", "Was möchten Sie tun?",
         "Che cosa desideri fare?", "¿Qué desea hacer?"}},
    {2, {"Internet Cafe Setup", "PC방 설치", "Installation pour cybercafé", "Einrichtung für Internetcafés",
         "Installazione per Internet café", "Instalación para cibercafé"}},
    {3, {"> Run Kestrane from its current location", "> 현재 위치에서 Kestrane 실행",
         "> Lancer Kestrane depuis son emplacement actuel", "> Kestrane vom jetzigen Ort starten",
         "> Avvia Kestrane dal percorso attuale", "> Ejecutar Kestrane desde su ubicación actual"}},
    {4, {"> Reinstall Kestrane to its current location", "> 현재 위치에 Kestrane 다시 설치",
         "> Réinstaller Kestrane à son emplacement actuel", "> Kestrane am jetzigen Ort neu installieren",
         "> Reinstalla Kestrane nel percorso attuale", "> Reinstalar Kestrane en su ubicación actual"}},
    {5, {"> Uninstall Kestrane", "> Kestrane 제거", "> Désinstaller Kestrane", "> Kestrane deinstallieren",
         "> Disinstalla Kestrane", "> Desinstalar Kestrane"}},
    {6, {"> Patch Kestrane", "> Kestrane 패치", "> Mettre à jour Kestrane", "> Kestrane aktualisieren",
         "> Aggiorna Kestrane", "> Actualizar Kestrane"}},
    {7, {"Repairing data archive...", "데이터 파일 복구 중...", "Réparation de l'archive de données...",
         "Datenarchiv wird repariert...", "Riparazione dell'archivio dati...", "Reparando el archivo de datos..."}},
    {8, {"Unable To Connect\n\nKestrane is unable to connect to the Tollmere network. Please verify that your "
         "Internet connection is working, or try again in a few minutes."}},
    {9, {"Unable To Install\n\nThe installer could not write Kestrane to the specified directory. Please check "
         "that you have administrative access, that you have permission to install programs in the specified "
         "directory, and that there is sufficient space available on the drive."}},
    {10, {"Unable To Open Archive File\n\nKestrane is unable to access its archive file %S. Please verify that "
          "this file is accessible and writeable, and that no other program is currently using it."}},
    {11, {"Already Running\n\nKestrane is unable to start because another copy is already running on this "
          "computer, or because the application has insufficient rights to successfully detect whether another "
          "copy is already running on this computer."}},
    {12, {"Change...", "변경...", "Modifier...", "Ändern...", "Cambia...", "Cambiar..."}},
    {13, {"OK", "확인"}},
    {14, {"Connecting to Tollmere", "Tollmere에 연결 중", "Connexion à Tollmere", "Verbindung zu Tollmere",
          "Connessione a Tollmere", "Conectando con Tollmere"}},
    {15, {"Connecting to Tollmere...", "Tollmere에 연결 중...", "Connexion à Tollmere...",
          "Verbindung zu Tollmere...", "Connessione a Tollmere...", "Conectando con Tollmere..."}},
    {16, {"Downloading...", "다운로드 중...", "Téléchargement...", "Wird heruntergeladen...", "Download in corso...",
          "Descargando..."}},
    {17, {"Downloading %u.%uMB (%uKB/sec)", "다운로드 중 %u.%uMB (%uKB/초)", "Téléchargement %u.%u Mo (%u Ko/s)",
          "Download %u.%u MB (%u KB/s)", "Download %u.%u MB (%u KB/s)", "Descargando %u.%u MB (%u KB/s)"}},
    {18, {"Downloading %uKB (%uKB/sec)", "다운로드 중 %uKB (%uKB/초)", "Téléchargement %u Ko (%u Ko/s)",
          "Download %u KB (%u KB/s)", "Download %u KB (%u KB/s)", "Descargando %u KB (%u KB/s)"}},
    {19, {"Decompressing", "압축 해제 중", "Décompression", "Entpacken", "Decompressione", "Descomprimiendo"}},
    {20, {"Loading", "불러오는 중", "Chargement", "Laden", "Caricamento", "Cargando"}},
    {21, {"Download failed!", "다운로드 실패!", "Échec du téléchargement !", "Download fehlgeschlagen!",
          "Download non riuscito!", "¡Error en la descarga!"}},
    {22, {"%u file remaining", "남은 파일 %u개", "%u fichier restant", "%u Datei übrig", "%u file rimanente",
          "Queda %u archivo"}},
    {23, {"%u files remaining", "남은 파일 %u개", "%u fichiers restants", "%u Dateien übrig", "%u file rimanenti",
          "Quedan %u archivos"}},
    {24, {"Installing data archive...", "데이터 파일 설치 중...", "Installation de l'archive de données...",
          "Datenarchiv wird installiert...", "Installazione dell'archivio dati...",
          "Instalando el archivo de datos..."}},
    {25, {"Please insert disc %u.", "%u번 디스크를 넣어 주십시오.", "Veuillez insérer le disque %u.",
          "Bitte legen Sie Datenträger %u ein.", "Inserisci il disco %u.", "Inserte el disco %u."}},
    {26, {"Disable virus scanner if you experience installation issues."}},
    {27, {"Kestrane"}},
    {28, {"&Location", "위치(&L)", "&Emplacement", "&Ort", "&Percorso", "&Ubicación"}},
    {29, {"&Folders", "폴더(&F)", "&Dossiers", "&Ordner", "&Cartelle", "&Carpetas"}},
    {30, {"Select installation folder", "설치 폴더 선택", "Choisir le dossier d'installation",
          "Installationsordner wählen", "Scegli la cartella di installazione", "Seleccione la carpeta de instalación"}},
    {31, {"Invalid folder name", "잘못된 폴더 이름", "Nom de dossier non valide", "Ungültiger Ordnername",
          "Nome di cartella non valido", "Nombre de carpeta no válido"}},
    {32, {"Error: unable to create folder.", "오류: 폴더를 만들 수 없습니다.", "Erreur : impossible de créer le dossier.",
          "Fehler: Ordner kann nicht erstellt werden.", "Errore: impossibile creare la cartella.",
          "Error: no se puede crear la carpeta."}},
    {33, {"OK", "확인"}},
    {34, {"Cancel", "취소", "Annuler", "Abbrechen", "Annulla", "Cancelar"}},
    {35, {"C:\\Program Files"}},
    {36, {"Kestrane Web Site", "Kestrane 웹 사이트", "Site web de Kestrane", "Kestrane-Website", "Sito web di Kestrane",
          "Sitio web de Kestrane"}},
    {37, {"Kestrane Support Web Site", "Kestrane 고객 지원 웹 사이트", "Site d'assistance de Kestrane",
          "Kestrane-Support-Website", "Sito di assistenza di Kestrane", "Sitio de soporte de Kestrane"}},
    {38, {"https://www.kestrane.example/"}},
    {39, {"https://support.kestrane.example/"}},
    {40, {"The location you've chosen to install Kestrane is on a disk that doesn't have enough free space.\n"
          "    Required:  %u MB\n    Available: %u MB\n\nPlease choose an alternate location or free additional "
          "disk space to proceed with installation."}},
    {41, {"Uninstall Successful", "제거 완료", "Désinstallation réussie", "Deinstallation erfolgreich",
          "Disinstallazione completata", "Desinstalación completada"}},
    {42, {"&Send report to Tollmere", "Tollmere에 보고서 보내기(&S)", "&Envoyer le rapport à Tollmere",
          "Bericht an Tollmere &senden", "&Invia il rapporto a Tollmere", "&Enviar informe a Tollmere"}},
    {43, {"Don't send", "보내지 않음", "Ne pas envoyer", "Nicht senden", "Non inviare", "No enviar"}},
    {44, {"A serious error has occurred that prevents the program from continuing to run; however, your help can "
          "help prevent this error from occurring in the future by reporting the error to Tollmere. Please press "
          "the send button to report this error."}},
    {45, {"Your assistance in tracking this error is greatly appreciated, and your email address will not be used "
          "for any purpose other than in relation to this error report."}},
    {46, {"&Please enter any notes you think might be helpful to solving this problem."}},
    {47, {"&Include email reply address"}},
    {48, {"Your error log has been sent to Tollmere. Your help is appreciated!"}},
    {49, {"An error prevented your email from being sent to Tollmere!"}},
    {50, {"Cancel send:%u"}},
    {51, {"Sho&w details >>", "자세히(&W) >>", "&Afficher les détails >>", "&Details anzeigen >>",
          "&Mostra dettagli >>", "&Mostrar detalles >>"}},
    {52, {"Kestrane"}},
    {53, {"Yes", "예", "Oui", "Ja", "Sì", "Sí"}},
    {54, {"No", "아니요", "Non", "Nein", "No", "No"}},
    {55, {"OK", "확인"}},
    {56, {"Do you want to continue?", "계속하시겠습니까?", "Voulez-vous continuer ?", "Möchten Sie fortfahren?",
          "Vuoi continuare?", "¿Desea continuar?"}},
    {57, {"Kestrane has detected that your System’s Video Card is an unsupported hardware device. Please be "
          "certain that your Video Card meets the minimum system requirements to play Kestrane as intended."}},
    {58, {"Kestrane has encountered an unrecoverable graphics driver error and must terminate.\n\nClicking on the "
          "URL below will open a web page with more information."}},
    {59, {"Unable to initialize 3D output. Please verify that you have installed DirectX 8 and an updated video "
          "driver.\n\nClick the URL below to open a web page with more information."}},
    {60, {"Unable to revert to previous video settings. Please verify that you have installed DirectX 8 and an "
          "updated video driver.\n\nClick the URL below to open a web page with more information."}},
    {61, {"Gathering adapter settings", "어댑터 설정 수집 중", "Collecte des paramètres de l'adaptateur",
          "Adaptereinstellungen werden gesammelt", "Raccolta delle impostazioni della scheda",
          "Recopilando la configuración del adaptador"}},
    {62, {"Detecting network connections", "네트워크 연결 검색 중", "Détection des connexions réseau",
          "Netzwerkverbindungen werden erkannt", "Rilevamento delle connessioni di rete",
          "Detectando conexiones de red"}},
    {63, {"Discovering external address", "외부 주소 확인 중", "Recherche de l'adresse externe",
          "Externe Adresse wird ermittelt", "Individuazione dell'indirizzo esterno", "Buscando la dirección externa"}},
    {64, {"Checking server connectivity", "서버 연결 확인 중", "Vérification de la connexion au serveur",
          "Serververbindung wird geprüft", "Verifica della connessione al server",
          "Comprobando la conexión con el servidor"}},
    {65, {"Tracing network routes", "네트워크 경로 추적 중", "Traçage des routes réseau", "Netzwerkrouten werden verfolgt",
          "Tracciamento dei percorsi di rete", "Trazando rutas de red"}},
    {66, {"Running DirectX diagnostic", "DirectX 진단 실행 중", "Diagnostic DirectX en cours", "DirectX-Diagnose läuft",
          "Diagnostica DirectX in corso", "Ejecutando el diagnóstico de DirectX"}},
    {67, {"Testing", "테스트 중", "Test en cours", "Test läuft", "Verifica in corso", "Probando"}},
    {68, {"Complete", "완료", "Terminé", "Abgeschlossen", "Completato", "Completado"}},
    {69, {"&Cancel", "취소(&C)", "&Annuler", "&Abbrechen", "&Annulla", "&Cancelar"}},
    {70, {"Canceling", "취소하는 중", "Annulation", "Wird abgebrochen", "Annullamento", "Cancelando"}},
    {71, {"&View results", "결과 보기(&V)", "&Afficher les résultats", "Ergebnisse &anzeigen",
          "&Visualizza i risultati", "&Ver resultados"}},
}});
// Drops the wrapper struct, so the lookups can write s_textEmb[i] directly.
constexpr auto &s_textEmb = s_textEmbTable.row;

// Proves at compile time that the text numbered i sits at position i, which ConstTextEmbGet relies
// on. If row 40 were dropped, row 41 would move to position 40 and fail the comparison. Too few
// rows fail as well, because a row filled in by the compiler carries number 0. The wording of the
// texts is not looked at.
constexpr bool RowsInOrder() {
    for (u32 i = 0; i < TEXTEMBS; ++i) {
        if (s_textEmb[i].row != i)
            return false;
    }
    return true;
}
static_assert(RowsInOrder());

} // namespace

// Returns the language's row of CONST_STRING_FILES path pointers, to be indexed by file number.
// The result is not null even for languages 11 to 16; there each entry is null instead. The paths
// are constants that outlive the caller and must not be freed.
const char16_t *const *ConstTextGetFileIds(u32 language) {
    u32 index = language;
    ASSERT(index < arrsize(s_fileId));
    return s_fileId[index];
}

// Gives out the bare words without a length. A reader tests bit id % 32 of word id / 32 and must
// first make sure that id is below TEXT_IDS.
const u32 *ConstTextGetSecureBits() {
    return s_secureBits.word;
}

// Picks the wording of a compiled-in text for the user's language, without needing the string
// files of the archive. The result is a constant string, and for some texts a format that still
// needs its arguments, such as the disc number in row 25.
const char *ConstTextEmbGet(u32 textEmb) {
    ASSERT(textEmb < TEXTEMBS);
    // The language is asked for on each call and not kept here, so this function has no state of
    // its own to set up or refresh.
    u32 language = OsGetUserLanguage();
    // Languages 1 to 10 use their number as the variant index, so 2 selects French, and any other
    // number falls back to English at index 0. Language 17 is such a case: it has string files but
    // no variant here. Adding a variant means raising the limit of 10 together with
    // TEXTEMB_VARIANTS.
    u32 variant = language >= 1 && language <= 10 ? language : 0;
    // No null test is needed, because Complete has already put the English text into the gaps.
    return s_textEmb[textEmb].variant[variant];
}
