// The string-file writer.
#include "tools/strfile/strfile.h"

#include <algorithm>

#include "base/crypt/cptapi.h"
#include "base/rtl/handle.h"
#include "engine/text/text.h"

namespace strfile {

namespace {

// Encodes string records and joins them into string files. EncodeRecord tries the packed form,
// falls back to plain UTF-16, enciphers keyed payloads last and puts a 6-byte header in front.
// FileBuilder collects the records and encodes them again in Build, while BreakFile follows the
// byte counts in the headers to damage one record. Alphabet characters get their table position
// plus one as their code, which leaves 0 to mean that a character needs the base.
int AlphabetCode(char16_t ch) {
    for (u32 i = 0; i < arrsize(TEXT_PACK_ALPHABET); ++i)
        if (TEXT_PACK_ALPHABET[i] == ch)
            return (int)i + 1;
    return 0;
}

void PutHeader(Bytes *out, u32 payloadBytes, u16 base, u8 bits) {
    // The stored count includes the 6 header bytes, so an empty string has a count of 6.
    u32 bytes = payloadBytes + 6;
    out->push_back((u8)bytes);
    out->push_back((u8)(bytes >> 8));
    out->push_back((u8)base);
    out->push_back((u8)(base >> 8));
    out->push_back(bits);
    out->push_back(0);
}

// Packs the text; false when no width up to 16 holds it.
bool Pack(const std::u16string &text, u16 *base, u8 *bits, Bytes *payload) {
    char16_t low = 0xFFFF, high = 0;
    for (char16_t ch : text) {
        if (AlphabetCode(ch))
            continue;
        low = std::min(low, ch);
        high = std::max(high, ch);
    }
    u32 largest = 31;
    *base = 0;
    if (high) {
        *base = low;
        // With characters from U+0430 to U+044F the largest code is 31 + 32 = 63, which gives a
        // width of 6.
        largest = (u32)(high - low) + 32;
    }
    u32 width = 5;
    while (width < 16 && largest >= (1u << width))
        ++width;
    // Base 0 with width 16 marks plain text, so a packed record must not use that pair.
    if (largest >= (1u << width) || (!*base && width == 16))
        return false;
    *bits = (u8)width;
    payload->assign((text.size() * width + 7) / 8, 0);
    u64 bitPos = 0;
    for (char16_t ch : text) {
        u32 code = AlphabetCode(ch);
        if (!code)
            code = (u32)(ch - *base) + 32;
        // Codes are laid down low bit first across byte borders: codes 1 and 2 at width 5 set bits
        // 0 and 6, giving 0x41.
        for (u32 bit = 0; bit < width; ++bit, ++bitPos)
            if (code >> bit & 1)
                (*payload)[bitPos >> 3] |= (u8)(1u << (bitPos & 7));
    }
    return true;
}

void Encipher(Bytes *payload, u64 key) {
    if (payload->empty() || !key)
        return;
    u8 keyBytes[8];
    for (u32 i = 0; i < 8; ++i)
        keyBytes[i] = (u8)(key >> (8 * i));
    CArray<u8> derived;
    CryptDeriveKey(CRYPT_ALG_RC4, 0, sizeof(keyBytes), keyBytes, &derived);
    HCryptKey cipher = CryptKeyCreate(CRYPT_ALG_RC4, derived.Count(), derived.begin());
    CArray<u8> out;
    CryptProcess(cipher, &out, (u32)payload->size(), payload->data());
    HandleRelease(cipher);
    payload->assign(out.begin(), out.end());
}

} // namespace

Bytes EncodeRecord(const Record &record) {
    Bytes payload;
    u16 base = 0;
    u8 bits = 16;
    bool packed = record.kind != Kind::Plain && !record.text.empty() && Pack(record.text, &base, &bits, &payload);
    // A failed Pack may already have changed base, so the plain header values are set again.
    if (!packed) {
        base = 0;
        bits = 16;
        payload.clear();
        for (char16_t ch : record.text) {
            payload.push_back((u8)ch);
            payload.push_back((u8)(ch >> 8));
        }
    }
    // The check can come before enciphering because RC4 keeps the length. Plain text fits up to
    // 32764 units: 65528 + 6 = 65534.
    if (payload.size() + 6 > MAX_RECORD_BYTES)
        return Bytes();
    if (record.kind == Kind::Keyed)
        Encipher(&payload, record.key);
    Bytes out;
    PutHeader(&out, (u32)payload.size(), base, bits);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// A refused record leaves its slot as it was, but m_refused stays set and Build then returns
// nothing. An index of 1024 or more makes at() throw.
FileBuilder &FileBuilder::Set(u32 index, Record record) {
    if (EncodeRecord(record).empty())
        m_refused = true;
    else
        m_records.at(index) = std::move(record);
    return *this;
}

Bytes FileBuilder::Build() const {
    Bytes out;
    if (m_refused)
        return out;
    for (const Record &record : m_records) {
        Bytes one = EncodeRecord(record);
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

Bytes BreakFile(const Bytes &file, u32 index, Fault fault) {
    size_t offset = 0;
    for (u32 i = 0; i < index && offset + 6 <= file.size(); ++i)
        offset += (size_t)(file[offset] | file[offset + 1] << 8);
    Bytes out = file;
    // If the walk ends with no room for a header, the copy is returned unchanged.
    if (offset + 6 > out.size())
        return out;
    switch (fault) {
    case Fault::ShortRecord:
        out[offset] = 3;
        out[offset + 1] = 0;
        break;
    case Fault::ZeroWidth:
        out[offset + 4] = 0;
        break;
    case Fault::WideWidth:
        out[offset + 4] = 17;
        break;
    case Fault::LongRecord:
        out[offset] = 0xFF;
        out[offset + 1] = 0xFF;
        // The file is cut so that it ends at least one byte before the record's claimed end.
        out.resize(std::min(out.size(), offset + 0xFFFE));
        break;
    case Fault::Truncated:
        out.resize(offset + 3);
        break;
    }
    return out;
}

bool WriteToArchive(HArchive archive, u32 fileId, const Bytes &bytes) {
    if (bytes.empty())
        return false;
    u32 error = 0;
    HFile file = FileOpenInArchive(archive, fileId, 0, FILE_OPEN_WRITE, &error);
    if (!file)
        return false;
    bool ok = FileWrite(file, bytes.data(), (u32)bytes.size());
    FileClose(file);
    return ok;
}

} // namespace strfile
