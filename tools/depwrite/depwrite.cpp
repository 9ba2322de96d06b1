// The dependency-table writer.
#include "tools/depwrite/depwrite.h"

#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <sstream>

namespace {

// Converts between a text manifest, a list of DepRecord and the table of 32-bit little-endian
// words. DepManifestParse gathers the records and then runs CheckRecords over the whole list,
// while DepTableWrite and DepTableRead deal only with the form of the table. Zero is the mark that
// ends a record in the table, so no file id, base id or dependency may be 0 in a table that is to
// be read back.
void Put32(std::vector<uint8_t> *out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out->push_back((uint8_t)(value >> (8 * i)));
}

// An empty word needs its own test, as strtoull would stop at its end at once and give 0. Zero
// itself passes here and is refused in CheckRecords.
bool ParseNumber(const std::string &word, uint32_t *value) {
    char *end = nullptr;
    unsigned long long number = strtoull(word.c_str(), &end, 0);
    if (word.empty() || *end || number > 0xFFFFFFFFull)
        return false;
    *value = (uint32_t)number;
    return true;
}

// Three passes, each relying on the one before: unique bases, then known dependencies, then no
// cycles. A dependency may therefore name a record further down.
bool CheckRecords(const std::vector<DepRecord> &records, std::string *error) {
    std::map<uint32_t, const DepRecord *> byBase;
    for (const DepRecord &rec : records) {
        if (!rec.fileId || !rec.baseId) {
            *error = "a file id or base id of 0";
            return false;
        }
        if (!byBase.emplace(rec.baseId, &rec).second) {
            *error = "base id " + std::to_string(rec.baseId) + " listed twice";
            return false;
        }
    }
    for (const DepRecord &rec : records) {
        for (uint32_t dep : rec.deps) {
            // This catches a dependency of 0 as well, since the first pass lets no record have
            // base 0.
            if (!byBase.count(dep)) {
                *error = "dependency " + std::to_string(dep) + " of base " +
                         std::to_string(rec.baseId) + " has no record";
                return false;
            }
        }
    }
    // 0 unvisited, 1 on the path, 2 done.
    std::map<uint32_t, int> state;
    // Depth-first walk; false means a cycle. With 1 needing 2 and 2 needing 1, the walk from 1
    // reaches 1 again while its state is still 1. The lookup in byBase relies on the second pass,
    // as an unknown base would give a null record.
    std::function<bool(uint32_t)> visit = [&](uint32_t base) {
        int &s = state[base];
        if (s == 1)
            return false;
        // A base that several others need is walked once and is no cycle.
        if (s == 2)
            return true;
        s = 1;
        for (uint32_t dep : byBase[base]->deps)
            if (!visit(dep))
                return false;
        state[base] = 2;
        return true;
    };
    for (const DepRecord &rec : records) {
        if (!visit(rec.baseId)) {
            *error = "a dependency cycle through base " + std::to_string(rec.baseId);
            return false;
        }
    }
    return true;
}

// `word` counts 32-bit words, not bytes; the caller keeps it below size / 4.
uint32_t Get32(const std::vector<uint8_t> &bytes, size_t word) {
    const uint8_t *p = &bytes[4 * word];
    return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
}

} // namespace

std::vector<uint8_t> DepTableWrite(const std::vector<DepRecord> &records) {
    std::vector<uint8_t> out;
    Put32(&out, 0);
    // File 10 with base 1 needing base 2 gives the words 0, 10, 1, 2, 0 with the format word, 20
    // bytes in all.
    for (const DepRecord &rec : records) {
        Put32(&out, rec.fileId);
        Put32(&out, rec.baseId);
        for (uint32_t dep : rec.deps)
            Put32(&out, dep);
        Put32(&out, 0);
    }
    return out;
}

// Appends to *records without clearing it, and the final check covers everything in it. Messages
// from that check name ids instead of a line.
bool DepManifestParse(const std::string &text, std::vector<DepRecord> *records, std::string *error) {
    std::istringstream in(text);
    std::string line;
    for (unsigned number = 1; std::getline(in, line); ++number) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::vector<uint32_t> values;
        std::string word;
        while (words >> word) {
            uint32_t value;
            if (!ParseNumber(word, &value)) {
                *error = "line " + std::to_string(number) + ": not a number: " + word;
                return false;
            }
            values.push_back(value);
        }
        if (values.empty())
            continue;
        if (values.size() < 2) {
            *error = "line " + std::to_string(number) + ": a record needs a file id and a base id";
            return false;
        }
        DepRecord rec;
        rec.fileId = values[0];
        rec.baseId = values[1];
        rec.deps.assign(values.begin() + 2, values.end());
        records->push_back(rec);
    }
    return CheckRecords(*records, error);
}

// Tests the form alone and does not run CheckRecords. A table of just the format word is valid and
// adds no records.
bool DepTableRead(const std::vector<uint8_t> &bytes, std::vector<DepRecord> *records,
                  std::string *error) {
    if (bytes.size() < 4 || bytes.size() % 4 || Get32(bytes, 0)) {
        *error = "not a dependency table (size or format word)";
        return false;
    }
    const size_t words = bytes.size() / 4;
    for (size_t at = 1; at < words;) {
        // The shortest record is three words: file id, base id and the closing 0.
        if (words - at < 3 || !Get32(bytes, at) || !Get32(bytes, at + 1)) {
            *error = "bad record at word " + std::to_string(at);
            return false;
        }
        DepRecord rec;
        rec.fileId = Get32(bytes, at);
        rec.baseId = Get32(bytes, at + 1);
        size_t end = at + 2;
        while (end < words && Get32(bytes, end))
            rec.deps.push_back(Get32(bytes, end++));
        if (end == words) {
            *error = "record at word " + std::to_string(at) + " has no closing 0";
            return false;
        }
        records->push_back(rec);
        // Steps over the closing 0 to the next record's file id.
        at = end + 1;
    }
    return true;
}
