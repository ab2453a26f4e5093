#pragma once

#include <QString>
#include <QStringList>

// A recovery code carries API-list addresses to users whose built-in ones no
// longer work: "STR1:" followed by the base64url text of a JSON object
// {"v": 1, "type": "streaming_apilist", "api_list": [...]}. Only the text is
// handled here; whether the addresses answer is the endpoint manager's check.
struct RecoveryCode
{
    static inline const QString prefix = QStringLiteral("STR1:");

    // Normalised as API-list addresses, web addresses only, without repeats,
    // in the order the code lists them.
    QStringList apiLists;

    // Fails with FormatError (the texts users are shown) or, for a "v" that is
    // not a number, JsonTypeError.
    static RecoveryCode parse(const QString &code);

    // The code for these addresses as they are, without "=" padding.
    QString toText() const;
};
