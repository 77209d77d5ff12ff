// SPDX-License-Identifier: MIT
#pragma once

#include <QValidator>

// Keeps a single-line field to the first line of whatever is put into it: pasted, dropped or set.
// An address copied from a terminal often ends with a line break, which a line edit holds without
// showing it; the field then holds what it shows (docs/decisions.md, "Host and port keep the first
// line"). Line breaks are cut from where they start to the end of what was put in, which ends at
// the cursor, so the text after the cursor stays.
class FirstLineValidator : public QValidator {
    Q_OBJECT

public:
    explicit FirstLineValidator(QObject* parent);

    State validate(QString& input, int& position) const override;
};
