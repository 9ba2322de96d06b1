// The composite data writer and its check.
#include "tools/compositewrite/compositewrite.h"

#include <cstdlib>
#include <sstream>

namespace {

// Turns a description into the bytes of a composite data file and back, and checks such bytes. A
// file is one byte of race count, then a 16-bit count and its 16-bit ids for each race, profession
// and type, then records up to the end. CwParseDescription fills a CwData that CwWrite serialises;
// CwRead and CwDescribe go the other way, and CwCheck walks the bytes itself so that it can name
// the place of a problem. All three walks must keep the same loop order, since no count says which
// triple it belongs to.
void Put16(std::vector<uint8_t> *out, uint32_t v) {
    out->push_back((uint8_t)v);
    out->push_back((uint8_t)(v >> 8));
}

// Low byte first, the order Get puts together again.
void Put32(std::vector<uint8_t> *out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out->push_back((uint8_t)(v >> (8 * i)));
}

// Accepts a word only if all of it is a number of at most 32 bits; *value stays as it was
// otherwise.
bool Number(const std::string &word, uint32_t *value) {
    if (word.empty())
        return false;
    char *end = nullptr;
    const unsigned long long v = strtoull(word.c_str(), &end, 0);
    // strtoull takes a minus sign and wraps the result, so -18446744073709551615 would come out as
    // 1 without the test of the first character.
    if (*end || v > 0xFFFFFFFFull || word[0] == '-')
        return false;
    *value = (uint32_t)v;
    return true;
}

// Reads little-endian without a bounds check: callers first make sure that `bytes` bytes are left
// at `at`.
uint32_t Get(const std::vector<uint8_t> &b, size_t at, unsigned bytes) {
    uint32_t v = 0;
    for (unsigned i = 0; i < bytes; ++i)
        v |= (uint32_t)b[at + i] << (8 * i);
    return v;
}

} // namespace

// The type sits from bit 22 up, the profession in bits 18 to 21, and the slot bits 0 to 10 are
// cleared. Type 5, profession 3 and extra 0x800 give 0x1400000 | 0xC0000 | 0x800 = 0x14C0800.
uint32_t CwFlags(unsigned type, unsigned profession, uint32_t extra) {
    return (uint32_t)type << 22 | (uint32_t)(profession & 0xF) << 18 | (extra & ~0x7FFu);
}

// The index is the id, so setting id 5 in empty data makes six records, 0 to 4 of them empty.
// Setting an id again replaces its record.
void CwSetRecord(CwData *data, unsigned id, const CwRecord &record) {
    if (data->records.size() <= id)
        data->records.resize(id + 1);
    data->records[id] = record;
}

// Every triple gets a count even when it has no ids, so one race without ids takes 1 + 11 * 20 * 2
// = 441 bytes. Lists of a race at or above raceCount are not written.
std::vector<uint8_t> CwWrite(const CwData &data) {
    std::vector<uint8_t> out;
    out.push_back((uint8_t)data.raceCount);
    for (unsigned race = 0; race < data.raceCount; ++race)
        for (unsigned profession = 0; profession < CW_PROFESSIONS; ++profession)
            for (unsigned type = 0; type < CW_TYPES; ++type) {
                std::vector<uint16_t> ids;
                // Several lists of the same triple are joined in the order they were added, as the
                // file has room for just one per triple.
                for (const CwList &list : data.lists)
                    if (list.race == race && list.profession == profession && list.type == type)
                        ids.insert(ids.end(), list.ids.begin(), list.ids.end());
                Put16(&out, (uint32_t)ids.size());
                for (uint16_t id : ids)
                    Put16(&out, id);
            }
    for (const CwRecord &record : data.records) {
        // The slot bits are rebuilt from the files, because they tell a reader how many words
        // follow. Files in slots 0 and 3 set the bits to 0x9 and make the record 12 bytes long.
        uint32_t flags = record.flags & ~0x7FFu;
        for (unsigned slot = 0; slot < CW_SLOTS; ++slot)
            if (record.files[slot])
                flags |= 1u << slot;
        Put32(&out, flags);
        for (unsigned slot = 0; slot < CW_SLOTS; ++slot)
            if (record.files[slot])
                Put32(&out, record.files[slot]);
    }
    return out;
}

// Stops at the first bad line; *data then holds what the lines before it gave.
bool CwParseDescription(const std::string &text, CwData *data, std::string *error) {
    *data = CwData();
    std::istringstream lines(text);
    std::string line;
    unsigned lineNumber = 0;
    // Returns false so that a caller can report and leave in one statement; it sees the current
    // lineNumber by reference.
    auto fail = [&](const std::string &what) {
        *error = "line " + std::to_string(lineNumber) + ": " + what;
        return false;
    };
    while (std::getline(lines, line)) {
        ++lineNumber;
        // Without a '#', find gives npos and substr keeps the whole line.
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string keyword;
        // Blank and comment-only lines still count in lineNumber, so messages match the text.
        if (!(words >> keyword))
            continue;
        std::vector<std::string> args;
        for (std::string word; words >> word;)
            args.push_back(word);
        uint32_t v[3] = {};
        if (keyword == "races") {
            if (args.size() != 1 || !Number(args[0], &v[0]) || v[0] > 255)
                return fail("races takes one count of at most 255");
            data->raceCount = v[0];
        } else if (keyword == "list") {
            if (args.size() < 3)
                return fail("list takes a race, a profession, a type and ids");
            for (int i = 0; i < 3; ++i)
                if (!Number(args[i], &v[i]))
                    return fail("bad number '" + args[i] + "'");
            // raceCount starts at 0, so a list before the races line fails here whatever its race.
            if (v[0] >= data->raceCount || v[1] >= CW_PROFESSIONS || v[2] >= CW_TYPES)
                return fail("race, profession or type out of range (races first)");
            CwList list{v[0], v[1], v[2], {}};
            for (size_t i = 3; i < args.size(); ++i) {
                uint32_t id = 0;
                // Id 0 is refused because record 0 is never named; the upper limit is what the
                // 16-bit id in the file can hold.
                if (!Number(args[i], &id) || !id || id > 0xFFFF)
                    return fail("bad composite id '" + args[i] + "'");
                list.ids.push_back((uint16_t)id);
            }
            data->lists.push_back(list);
        } else if (keyword == "item") {
            if (args.size() < 3)
                return fail("item takes an id, a type and a profession");
            for (int i = 0; i < 3; ++i)
                if (!Number(args[i], &v[i]))
                    return fail("bad number '" + args[i] + "'");
            if (!v[0] || v[0] > 0xFFFF || v[1] >= CW_TYPES || v[2] >= CW_PROFESSIONS)
                return fail("id, type or profession out of range");
            uint32_t extra = 0;
            CwRecord record;
            for (size_t i = 3; i < args.size(); ++i) {
                const std::string &word = args[i];
                // A slot word such as 3:0x1200 splits at the colon into slot 3 and file 0x1200.
                // File 0 is refused since it means an absent slot, and so are ids with the top bit
                // set, which CwCheck also reports.
                const size_t colon = word.find(':');
                uint32_t slot = 0, file = 0;
                if (word == "masked")
                    extra |= 0x800;
                else if (word == "overlay")
                    extra |= 0x4000;
                else if (word == "dev")
                    extra |= 0x20000;
                else if (colon != std::string::npos && Number(word.substr(0, colon), &slot) &&
                         Number(word.substr(colon + 1), &file) && slot < CW_SLOTS && file && !(file & 0x80000000u))
                    record.files[slot] = file;
                else
                    return fail("bad item word '" + word + "'");
            }
            record.flags = CwFlags(v[1], v[2], extra);
            // Items may come in any order, and a later one for the same id wins.
            CwSetRecord(data, v[0], record);
        } else {
            return fail("unknown statement '" + keyword + "'");
        }
    }
    return true;
}

// Follows the layout CwWrite produces but judges only whether the bytes suffice, not whether ids,
// types or files make sense.
bool CwRead(const std::vector<uint8_t> &bytes, CwData *data) {
    *data = CwData();
    if (bytes.empty())
        return false;
    data->raceCount = bytes[0];
    size_t at = 1;
    for (unsigned race = 0; race < data->raceCount; ++race)
        for (unsigned profession = 0; profession < CW_PROFESSIONS; ++profession)
            for (unsigned type = 0; type < CW_TYPES; ++type) {
                // Each read is checked before `at` moves, so `at` never passes the size and the
                // unsigned subtraction cannot wrap.
                if (bytes.size() - at < 2)
                    return false;
                const unsigned count = Get(bytes, at, 2);
                at += 2;
                if (bytes.size() - at < 2 * (size_t)count)
                    return false;
                CwList list{race, profession, type, {}};
                for (unsigned i = 0; i < count; ++i, at += 2)
                    list.ids.push_back((uint16_t)Get(bytes, at, 2));
                // Empty triples are left out; CwWrite writes a zero count for them again.
                if (count)
                    data->lists.push_back(list);
            }
    // Records have no count of their own: they run until fewer than 4 bytes, too few for a flags
    // word, are left.
    while (bytes.size() - at >= 4) {
        CwRecord record;
        record.flags = Get(bytes, at, 4);
        at += 4;
        for (unsigned slot = 0; slot < CW_SLOTS; ++slot) {
            // A clear bit means no word in the file, so the slot keeps its 0 and `at` stays.
            if (!(record.flags & (1u << slot)))
                continue;
            if (bytes.size() - at < 4)
                return false;
            record.files[slot] = Get(bytes, at, 4);
            at += 4;
        }
        // In memory the files alone say which slots are present, so the slot bits are dropped once
        // they have been used.
        record.flags &= ~0x7FFu;
        data->records.push_back(record);
    }
    return true;
}

std::string CwDescribe(const CwData &data) {
    std::ostringstream out;
    // The races line must come first, or the parser would refuse the lists after it.
    out << "races " << data.raceCount << "\n";
    for (const CwList &list : data.lists) {
        out << "list " << list.race << " " << list.profession << " " << list.type;
        for (uint16_t id : list.ids)
            out << " " << id;
        out << "\n";
    }
    // Starts at 1 because an item line cannot name id 0.
    for (size_t id = 1; id < data.records.size(); ++id) {
        const CwRecord &record = data.records[id];
        bool files = false;
        for (uint32_t file : record.files)
            files = files || file;
        if (!(record.flags & ~0x7FFu) && !files)
            continue;
        // Undoes the shifts of CwFlags: for id 7 the flags 0x14C0800 print as "item 7 5 3 masked".
        out << "item " << id << " " << (record.flags >> 22) << " " << ((record.flags >> 18) & 0xF);
        if (record.flags & 0x800)
            out << " masked";
        if (record.flags & 0x4000)
            out << " overlay";
        if (record.flags & 0x20000)
            out << " dev";
        for (unsigned slot = 0; slot < CW_SLOTS; ++slot)
            if (record.files[slot])
                out << " " << slot << ":" << record.files[slot];
        out << "\n";
    }
    return out.str();
}

// Damage to the layout ends the check at once, since the position of what follows is then unknown;
// bad values are collected and the walk goes on.
bool CwCheck(const std::vector<uint8_t> &bytes, std::vector<std::string> *problems, std::vector<std::string> *notes) {
    // The caller's vector may already hold problems, so the result compares sizes instead of
    // testing for empty.
    const size_t before = problems->size();
    if (bytes.empty()) {
        problems->push_back("corrupt: empty file");
        return false;
    }
    const unsigned races = bytes[0];
    size_t at = 1;
    std::vector<CwList> lists;
    for (unsigned race = 0; race < races; ++race)
        for (unsigned profession = 0; profession < CW_PROFESSIONS; ++profession)
            for (unsigned type = 0; type < CW_TYPES; ++type) {
                if (bytes.size() - at < 2) {
                    problems->push_back("corrupt: the tables end at race " + std::to_string(race));
                    return false;
                }
                const unsigned count = Get(bytes, at, 2);
                at += 2;
                if (bytes.size() - at < 2 * (size_t)count) {
                    problems->push_back("corrupt: the ids of race " + std::to_string(race) + " profession " +
                                        std::to_string(profession) + " type " + std::to_string(type) + " end early");
                    return false;
                }
                CwList list{race, profession, type, {}};
                for (unsigned i = 0; i < count; ++i, at += 2)
                    list.ids.push_back((uint16_t)Get(bytes, at, 2));
                if (count)
                    lists.push_back(list);
            }
    // Keeps the flags word of each record by id. The lists come before the records in the file, so
    // their ids can be checked only after all records are read.
    std::vector<uint32_t> flags;
    while (bytes.size() - at >= 4) {
        const uint32_t f = Get(bytes, at, 4);
        at += 4;
        // Taken before the push_back, so the size is this record's own id.
        const std::string name = "record " + std::to_string(flags.size());
        flags.push_back(f);
        for (unsigned slot = 0; slot < CW_SLOTS; ++slot) {
            if (!(f & (1u << slot)))
                continue;
            if (bytes.size() - at < 4) {
                problems->push_back("corrupt: " + name + " ends before its slot " + std::to_string(slot));
                return false;
            }
            const uint32_t file = Get(bytes, at, 4);
            at += 4;
            // A set slot bit promises a file, so a 0 here is a problem and not an absent slot.
            if (!file || (file & 0x80000000u))
                problems->push_back(name + " slot " + std::to_string(slot) + ": unusable file id " +
                                    std::to_string(file));
        }
        // The size is above 1 from record 1 on, which exempts record 0 from the type and
        // profession tests.
        if (flags.size() > 1 && (f >> 22) >= CW_TYPES)
            problems->push_back(name + ": type " + std::to_string(f >> 22) + " beyond 19");
        // Four bits hold 0 to 15, so 11 to 15 fit the field but name no profession.
        if (flags.size() > 1 && ((f >> 18) & 0xF) >= CW_PROFESSIONS)
            problems->push_back(name + ": profession " + std::to_string((f >> 18) & 0xF) + " beyond 10");
    }
    // At most 3 bytes can be left here, as the loop takes 4 or more as another record.
    if (at != bytes.size())
        notes->push_back(std::to_string(bytes.size() - at) + " stray bytes after the last record");
    for (const CwList &list : lists)
        for (uint16_t id : list.ids) {
            const std::string where = "list race " + std::to_string(list.race) + " profession " +
                                      std::to_string(list.profession) + " type " + std::to_string(list.type);
            // This range test must come first: the branch after it indexes flags by id.
            if (!id || id >= flags.size())
                problems->push_back(where + ": id " + std::to_string(id) + " has no record");
            else if ((flags[id] >> 22) != list.type)
                problems->push_back(where + ": id " + std::to_string(id) + " is of type " +
                                    std::to_string(flags[id] >> 22));
        }
    return problems->size() == before;
}
