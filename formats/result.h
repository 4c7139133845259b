// What a reader or writer hands back: a code for callers that decide, and
// the messages the program shows for it, in order, each in its own style.
#pragma once
#include <string>
#include <vector>

enum class FormatCode {
    Ok,
    CannotOpen,   // the file could not be opened or created
    Malformed,    // not this format, or damaged or cut short
    Unsupported,  // a variant of the format that is not read
    TooLarge,     // above the picture size limit
    OutOfMemory,
    WriteFailed,
};

enum class MessageStyle {
    Viewer,  // the "Viewer" box, with a beep
    Titled,  // a box with its own title, no beep
    Fatal,   // the "Fatal Error" box; the program then closes
};

struct FormatMessage {
    MessageStyle style;
    std::string title;  // Titled only
    std::string text;
};

struct FormatResult {
    FormatCode code = FormatCode::Ok;
    std::vector<FormatMessage> messages;

    bool ok() const { return code == FormatCode::Ok; }
    // Records the failure; the first code recorded stays.
    FormatResult& Fail(FormatCode c) {
        if (code == FormatCode::Ok) code = c;
        return *this;
    }
    // Adds a message; a message alone is a warning and leaves the code.
    void Viewer(const char* pattern, ...) __attribute__((format(printf, 2, 3)));
    void Titled(const char* text, const char* title) { messages.push_back({MessageStyle::Titled, title, text}); }
    void Fatal(const char* text) { messages.push_back({MessageStyle::Fatal, "", text}); }
};

// Where progress and other status texts go; null shows none.
typedef void (*StatusFn)(const char* text);
