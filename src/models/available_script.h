#pragma once

#include <QString>

// One runnable script of the workspace, as the script catalogue lists it.
struct AvailableScript {
    QString name;        // the file name without ".ts": the script's identity (boletoSencillo)
    QString fileName;    // the file name as found (boletoSencillo.ts)
    QString displayName; // the name shown to the user (Boleto Sencillo)

    bool operator==(const AvailableScript &) const = default;
};
