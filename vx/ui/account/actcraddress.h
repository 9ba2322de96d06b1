// The postal address page of the account screens: name, two address lines,
// postal code, city and a country chosen from a list. The page tells its
// screen after every change whether the address is complete (notification
// 6) or not (7), answers message 70 with the address and takes one with 71.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/frame.h"

// The address record of messages 70 and 71: 380 bytes.
struct ActCrAddressRecord {
    u32 reserved;
    char16_t firstName[28];
    char16_t lastName[28];
    char16_t address1[32];
    char16_t address2[32];
    char16_t postalCode[12];
    char16_t city[28];
    char16_t country[28];
};
static_assert(sizeof(ActCrAddressRecord) == 380, "the address record is 380 bytes");
static_assert(__builtin_offsetof(ActCrAddressRecord, postalCode) == 244, "the postal code sits at 244");
static_assert(__builtin_offsetof(ActCrAddressRecord, country) == 324, "the country sits at 324");

enum : u32 {
    ACT_CR_ADDRESS_MSG_GET = 70, // -; ActCrAddressRecord out
    ACT_CR_ADDRESS_MSG_SET = 71, // const ActCrAddressRecord *; -
};
enum : u32 {
    ACT_CR_ADDRESS_NOTIFY_VALID = 6,
    ACT_CR_ADDRESS_NOTIFY_INVALID = 7,
};

// Children of the page, by control code.
enum : i32 {
    ACT_CR_ADDRESS_FIRST_TEXT = 0,
    ACT_CR_ADDRESS_FIRST_EDIT = 1,
    ACT_CR_ADDRESS_LAST_TEXT = 2,
    ACT_CR_ADDRESS_LAST_EDIT = 3,
    ACT_CR_ADDRESS_EXPLAIN = 4,
    ACT_CR_ADDRESS_LINE1_TEXT = 5,
    ACT_CR_ADDRESS_LINE1_EDIT = 6,
    ACT_CR_ADDRESS_LINE2_TEXT = 7,
    ACT_CR_ADDRESS_LINE2_EDIT = 8,
    ACT_CR_ADDRESS_CITY_TEXT = 9,
    ACT_CR_ADDRESS_CITY_EDIT = 10,
    ACT_CR_ADDRESS_POSTAL_TEXT = 11,
    ACT_CR_ADDRESS_POSTAL_EDIT = 12,
    ACT_CR_ADDRESS_COUNTRY_TEXT = 13,
    ACT_CR_ADDRESS_COUNTRY = 14,
    ACT_CR_ADDRESS_BORDER = 15,
    ACT_CR_ADDRESS_ERROR_IMAGE = 16,
    ACT_CR_ADDRESS_ERROR_TEXT = 18,
};

// The data of the country list's first row ("choose a country"), whose code
// is "__"; the other rows carry their index in the country table.
constexpr u32 ACT_CR_ADDRESS_NO_COUNTRY = 0xFFFFFFFF;
// The two-letter code of a row's data.
const char16_t *ActCrAddressCountryCode(u32 data);
// The country list's order: the rows of the priority list "__", "CA", "FR",
// "DE", "IT", "ES", "GB", "US" first, in that order, then the others by
// name without letter case. Nonzero when row a goes before row b.
int CountryListCompare(const char16_t *textA, u32 dataA, const char16_t *textB, u32 dataB);
// Complete: both names, the city and the postal code, at least one address
// line, and a country other than "__".
bool ActCrAddressIsValid(const ActCrAddressRecord &record, const char16_t *countryCode);

int ActCrAddressProc(const FrameMsgHdr &hdr, void *msg, void *out);
