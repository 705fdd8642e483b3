/*
 * Holds the message box texts and the listing's path for the window's commands.
 */
#pragma once
// The program's German texts as Windows-1252 bytes: \xE4 is "ä", \xF6 is "ö".

namespace text {
inline constexpr char kFehler[] = "Fehler!";
inline constexpr char kFehlerStopp[] = "Fehler";
// The escape ends only because "g" is no hex digit; a following "a" would be read into it.
inline constexpr char kZugriffVerweigert[] = "Zugriff auf Dienstdatenbank nicht m\xF6glich!";
inline constexpr char kNichtGestartet[] = "Dienst kann nicht gestartet werden!";
inline constexpr char kNichtBeendet[] = "Dienst kann nicht beendet werden!";
inline constexpr char kGestoppt[] = "Dienst gestoppt!";
// The 30 seconds must match kStopTimeoutMs in stop_command.cpp.
inline constexpr char kStoppZeitUeberschritten[] =
    "Dienst wurde nicht innerhalb von 30 Sekunden beendet!";
inline constexpr char kStatusUnlesbar[] = "Status des Dienstes kann nicht gelesen werden!";
inline constexpr char kDateiname[] = "c:\\dienste.txt";
// Spells out kDateiname's path again, so change both together.
inline constexpr char kDateiNichtGeschrieben[] =
    "Datei c:\\dienste.txt kann nicht geschrieben werden!";
} // namespace text
