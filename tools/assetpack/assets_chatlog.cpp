// The chat log's texts: the speaker lines with the sender as link 1 and the
// message after "<quote>", so that a player's words show as typed; the time
// stamp in front of a line; the notice mark; and the words before a
// template's name in a template link.
#include "tools/assetpack/assetpack.h"

namespace assetpack {

namespace {

struct ChatLogText {
    uint32_t id;
    const char *text;
};

const ChatLogText CHAT_LOG_TEXTS[] = {
    {1643, "<a=1>%str1%</a>: <quote>%str2%"},
    {1644, "<a=1>%str1%</a> (watching): <quote>%str2%"},
    {36304, "Alliance - <a=1>%str1%</a>: <quote>%str2%"},
    // The colour as a number, then the time of day.
    {100270, "<c=%str1%>%str2%</c>"},
    {57736, "Notice: "},
    {75647, "Equipment: "},
    {75648, "Skills: "},
    // The time of day of a time stamp.
    {100275, "%str1%:%str2%"},
    {1634, "%str1%:%str2% %str3%"},
    {1632, "am"},
    {1633, "pm"},
};

} // namespace

void AddChatLogTexts(const Sink &sink) {
    for (const ChatLogText &t : CHAT_LOG_TEXTS)
        sink.addText(sink.ctx, 0, t.id, t.text);
}

} // namespace assetpack
