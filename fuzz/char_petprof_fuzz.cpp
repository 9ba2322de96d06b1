// The pet and profession messages from the server in any order and with any
// values: adds, renames and removals of pets, their modes and targets, the
// professions and their bits, and agents that go, on a few agent ids so that
// the messages meet the same entries. Whatever the order, nothing may crash,
// fail an assertion or leak a name; both tables stay sorted by agent id
// without repeats.
//
// Input: operations of one byte each (the operation in the low 3 bits, the
// agent in the high 5, agent 31 reading as one beyond the agent ids), each
// followed by its values: 4 bytes each, names as a length byte and that many
// 16-bit units.
#include "fuzz/fuzz_support.h"

#include "base/rtl/prop.h"
#include "engine/agent/agent.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/char/cli/chclipet.h"
#include "vx/char/cli/chcliprof.h"
#include "vx/const/const.h"

namespace {

enum : uint8_t { ADD, REMOVE, RENAME, MODE, TARGET, PROFESSIONS, BITS, GONE };

std::u16string Name(fuzz::Reader *reader) {
    std::u16string name;
    const uint32_t length = reader->Byte() % 32;
    for (uint32_t i = 0; i < length; ++i) {
        // A unit of 0 would end the name early: the wire's texts hold none.
        const char16_t unit = (char16_t)reader->Number(2);
        name += unit ? unit : u'?';
    }
    return name;
}

template <class T>
void CheckSorted(const CArray<T> &table) {
    for (u32 i = 1; i < table.Count(); ++i)
        FUZZ_CHECK(table[i - 1].agent < table[i].agent);
}

// Op byte, agent, then values.
struct Op {
    fuzz::Bytes bytes;
    Op(uint8_t op, uint8_t agent) { bytes.push_back((uint8_t)(op | agent << 3)); }
    Op &N(uint32_t value) {
        fuzz::PutNumber(&bytes, value, 4);
        return *this;
    }
    Op &Text(const char *text) {
        bytes.push_back((uint8_t)strlen(text));
        for (const char *p = text; *p; ++p)
            fuzz::PutNumber(&bytes, (uint8_t)*p, 2);
        return *this;
    }
};

fuzz::Bytes Compose(std::initializer_list<Op> ops) {
    fuzz::Bytes out;
    for (const Op &op : ops)
        fuzz::PutBytes(&out, op.bytes);
    return out;
}

void WriteSeeds(const std::string &dir) {
    fuzz::WriteSeed(dir, "pets",
                    Compose({Op(ADD, 5).N(10).Text("Rex").N(1).N(2).N(3), Op(ADD, 2).N(10).Text("Tib").N(0).N(0).N(1),
                             Op(RENAME, 5).Text(""), Op(MODE, 2).N(4), Op(TARGET, 2).N(7), Op(REMOVE, 5), Op(GONE, 2),
                             Op(ADD, 31).N(1).Text("Far").N(0).N(0).N(0)}));
    fuzz::WriteSeed(dir, "professions", Compose({Op(BITS, 4).N(6), Op(PROFESSIONS, 4).N(0x030201), Op(BITS, 4).N(6),
                                                 Op(PROFESSIONS, 1).N(0x0B0B00), Op(PROFESSIONS, 9).N(0xFFFFFF),
                                                 Op(GONE, 4)}));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size) {
    fuzz::Reader reader(input, size);
    PropContext *context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    while (reader.Left()) {
        const uint32_t byte = reader.Byte();
        const uint32_t agent = (byte >> 3) == 31 ? AGENT_ID_LIMIT : byte >> 3;
        switch (byte & 7) {
        case ADD: {
            const uint32_t owner = reader.Number(4);
            const std::u16string name = Name(&reader);
            const uint32_t a = reader.Number(4), b = reader.Number(4);
            PetAdd(agent, owner, name.c_str(), a, b, reader.Number(4));
            break;
        }
        case REMOVE:
            PetRemove(agent);
            break;
        case RENAME:
            PetRename(agent, Name(&reader).c_str());
            break;
        case MODE:
            CharPetOnAiMode(agent, reader.Number(4));
            break;
        case TARGET:
            CharPetOnTarget(agent, reader.Number(4));
            break;
        case PROFESSIONS: {
            const uint32_t value = reader.Number(4);
            CharProfOnSet(agent, value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
            break;
        }
        case BITS:
            OnProfessionSecondaryBits(agent, reader.Number(4));
            break;
        case GONE:
            CharPetOnAgentGone(agent);
            CharProfRemoveAgent(agent);
            break;
        }
        CharCliContext *chars = CharCliGetContext();
        CheckSorted(chars->petSortArray);
        CheckSorted(chars->profSortArray);
        for (const CharPet &pet : chars->petSortArray)
            FUZZ_CHECK(pet.name && pet.agent < AGENT_ID_LIMIT);
        for (const CharProfession &prof : chars->profSortArray)
            FUZZ_CHECK(prof.primary <= CHAR_PROFESSIONS && prof.secondary <= CHAR_PROFESSIONS && prof.flags <= 1);
    }
    // The context's end frees every name left.
    PropContextSet(nullptr);
    PropContextDestroy(context);
    return 0;
}
