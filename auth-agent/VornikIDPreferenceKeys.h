#pragma once

#include "BSDate.h"
#include "BSValue.h"

#include <optional>
#include <set>
#include <string>

// The meta-information key set, the reset of certificate fetch dates, the random spread of
// retry times, and readers that turn command-line words into record keys and typed values.

// The twelve meta-information keys reported and looked up as a group.
[[nodiscard]] std::set<std::string> copyMetaInfoKeys();
// Every meta-information key the server's "MetaInformation" directive may write: the twelve
// above, the other intervals and settings and the counters, never "ServerURL" (only "NewURL"
// moves the server, and only to https) nor an account's own overrides.
[[nodiscard]] const std::set<std::string>& copyServerSettableMetaInfoKeys();
// Whether a client may write `key` with "SetPrefsItem": only keys of the meta-information set,
// never record keys that name keychain items or drive the certificate life cycle.
[[nodiscard]] bool VornikIDIsClientWritablePreferenceKey(const std::string& key);

// "NextCertificateFetchDate" and "CSRGenerationDate" back to the reference date (not marking
// the account dirty), then wakes the account checker.
void resetCertificateFetchDates(const std::optional<std::string>& accountName);

// Uniform over [minimum, maximum).
[[nodiscard]] double randomDoubleInRange(double minimum, double maximum);

// The record key of an alias (case-insensitive); the text itself when no alias matches; none
// for text that is not ASCII.
[[nodiscard]] std::optional<std::string> copyRecordKeyForAlias(const char* text);
// "now" (any case), or "year/month/day hour:minute" in UTC; none otherwise.
[[nodiscard]] std::optional<BSDate> createDateFromArgument(const char* text);
// The value that starts at words[*index] ("-date", "-string", "-number" with the next word;
// "-null"/"null"/"kNull"; a quoted word; any other word as a string), moving *index past the
// words used. None at the end of the words or for text that is not ASCII.
[[nodiscard]] std::optional<BSValue> createValueFromArguments(int* index, int count, const char* const* words);
