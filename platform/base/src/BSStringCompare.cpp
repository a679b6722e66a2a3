/*
 * Orders two UTF-8 strings by the collation rules of the current locale, ignoring case, and
 * returns -1, 0 or 1.
 */
#include "BSStringCompare.h"

#include "BSLocale.h"

#include <unicode/coll.h>

#include <memory>
#include <string>

int BSLocalizedCaseInsensitiveCompare(std::string_view a, std::string_view b)
{
    // One collator per thread, made again when the current locale changes.
    static thread_local std::unique_ptr<icu::Collator> collator;
    // Set only once a collator was made, so after a failure the next call tries again; meanwhile
    // plain byte order, which is case-sensitive, decides.
    static thread_local std::string collatorLocale;
    const std::string identifier = BSLocale::currentLocale().localeIdentifier();
    if (!collator || collatorLocale != identifier) {
        UErrorCode status = U_ZERO_ERROR;
        collator.reset(icu::Collator::createInstance(icu::Locale(identifier.c_str()), status));
        if (U_FAILURE(status) || !collator) {
            collator.reset();
            return a < b ? -1 : (b < a ? 1 : 0);
        }
        // Secondary strength ignores case but not accents: "resume" equals "RESUME" and differs
        // from "résumé".
        collator->setStrength(icu::Collator::SECONDARY);
        collatorLocale = identifier;
    }
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result = collator->compareUTF8(
        icu::StringPiece(a.data(), int32_t(a.size())), icu::StringPiece(b.data(), int32_t(b.size())), status);
    return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}
