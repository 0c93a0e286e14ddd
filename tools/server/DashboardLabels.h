/*
 * Holds the dashboard's texts in Polish and in English as two compile-time tables of string views.
 * DashboardPage picks one table by language and reads its fields while it writes the page.
 */
#pragma once

#include "DashboardPage.h"

#include <string_view>

namespace tsv::server {

// The page's texts in one language.
struct TDashboardLabels {
    // The tables are filled by position, so each string in kPolishLabels and kEnglishLabels must
    // sit at the place of its field here. A new field needs a string at the same place in both
    // tables; otherwise the texts after it shift, and trailing fields left out become empty views.
    std::string_view Lang, Title, Generated, Reports, Skipped, Installations, Silent;
    std::string_view Module, ByVersion, Version, Count, Share, DayChange, HeldBack;
    std::string_view PerDay, Updates, Failures, Causes, Cause, CauseReports, NoFailures;
    std::string_view SilentTitle, TableTitle, UserID, Computer, LastReport, Versions, LastError;
    // DateFormat is not shown text: it is the pattern given to FormatDateTime, with " hh:nn"
    // appended when a time is wanted.
    std::string_view Filter, NoData, DateFormat;
};

inline constexpr TDashboardLabels kPolishLabels{
    "pl",
    "Tessivane — stan instalacji",
    "Stan na",
    "Przeczytane raporty",
    "Pominięte pliki",
    "Instalacje",
    "Bez kontaktu od 30 dni",
    "Moduł",
    "Instalacje według wersji, dzień po dniu",
    "Wersja",
    "Instalacje",
    "Udział",
    "Zmiana w ciągu doby",
    "Instalacje, do których wydanie udostępniane stopniowo jeszcze nie dotarło",
    "Aktualizacje i błędy dzień po dniu",
    "Raporty z aktualizacją",
    "Raporty z błędem",
    "Błędy według przyczyny",
    "Przyczyna",
    "Raporty",
    "Brak błędów w tym okresie.",
    "Instalacje bez kontaktu od 30 dni",
    "Wszystkie instalacje",
    "UserID",
    "Komputer",
    "Ostatni raport",
    "Wersje",
    "Ostatni błąd",
    "Szukaj w tabeli",
    "Brak danych.",
    "dd-mm-yyyy",
};

// Used only for TDashboardLanguage::English; every other value gets the Polish table.
inline constexpr TDashboardLabels kEnglishLabels{
    "en",
    "Tessivane — installed base",
    "As of",
    "Reports read",
    "Files skipped",
    "Installations",
    "Not heard from for 30 days",
    "Module",
    "Installations by version, day by day",
    "Version",
    "Installations",
    "Share",
    "Change in a day",
    "Installations a phased release has not reached yet",
    "Updates and failures day by day",
    "Reports with an update",
    "Reports with a failure",
    "Failures by cause",
    "Cause",
    "Reports",
    "No failures in this period.",
    "Installations not heard from for 30 days",
    "All installations",
    "UserID",
    "Computer",
    "Last report",
    "Versions",
    "Last error",
    "Search the table",
    "No data.",
    "yyyy-mm-dd",
};

} // namespace tsv::server
