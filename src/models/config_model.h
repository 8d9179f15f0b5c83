#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// The test data that one run of an automation script works with, and its JSON file form.
// Records are values: a changed configuration is a new record, so one record can be shared by
// any number of executions. Reading (fromJson) raises FormatError on a missing key, a null in a
// required place or a value of the wrong JSON type; unknown keys are ignored.

using OrderedJson = nlohmann::ordered_json;

// Decodes JSON text (UTF-8); raises FormatError on text that is not JSON.
OrderedJson parseJsonText(const QByteArray &text);

struct ViewportConfig {
    int width = 0;
    int height = 0;

    OrderedJson toJson() const;
    static ViewportConfig fromJson(const OrderedJson &json);
    bool operator==(const ViewportConfig &) const = default;
};

struct BrowserConfig {
    bool headless = false;
    ViewportConfig viewport;

    OrderedJson toJson() const;
    static BrowserConfig fromJson(const OrderedJson &json);
    bool operator==(const BrowserConfig &) const = default;
};

struct DateConfig {
    QString type;
    int days = 0;

    OrderedJson toJson() const;
    static DateConfig fromJson(const OrderedJson &json);
    bool operator==(const DateConfig &) const = default;
};

struct SearchConfig {
    QString origin;
    QString destination;
    std::optional<DateConfig> date;
    bool ventaAnticipada = false;

    OrderedJson toJson() const;
    static SearchConfig fromJson(const OrderedJson &json);
    bool operator==(const SearchConfig &) const = default;
};

struct PassengerConfig {
    QString name;
    QString lastnames;
    QString email;
    QString phone;

    OrderedJson toJson() const;
    static PassengerConfig fromJson(const OrderedJson &json);
    bool operator==(const PassengerConfig &) const = default;
};

struct PaymentConfig {
    QString cardNumber;
    QString holder;
    QString expiry;
    QString cvv;

    OrderedJson toJson() const;
    static PaymentConfig fromJson(const OrderedJson &json);
    bool operator==(const PaymentConfig &) const = default;
};

struct LoginConfig {
    bool enabled = false;
    QString email;
    QString password;

    OrderedJson toJson() const;
    static LoginConfig fromJson(const OrderedJson &json);
    bool operator==(const LoginConfig &) const = default;
};

struct ConfigModel {
    QString chromePath;
    QString url;
    BrowserConfig browser;
    SearchConfig search;
    PassengerConfig passenger;
    PaymentConfig payment;
    std::optional<LoginConfig> login;

    static ConfigModel defaultConfig();
    // "Edge", "Chrome" or "Navegador", from the browser path (case-sensitive, anywhere in it).
    QString navegador() const;

    OrderedJson toJson() const;
    static ConfigModel fromJson(const OrderedJson &json);
    bool operator==(const ConfigModel &) const = default;

    // The file text: two blanks per level, ": " between key and value, UTF-8 as is,
    // no trailing line break.
    QByteArray toFileText() const;
    // Decodes file text; raises FormatError when it is not a JSON object of this shape.
    static ConfigModel fromFileText(const QByteArray &text);
};
