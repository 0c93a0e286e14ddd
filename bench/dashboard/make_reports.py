#!/usr/bin/env python3
"""Writes a folder of reports as the updaters send them and a receiver stores them: a fleet of
installations of two modules over some days, a release of Vantora rolled out in steps, some
failed runs and some installations that fell silent. Every installation is assumed to send every
report (the server's update information asks for them all).

Usage: make_reports.py OUT_DIR [--reports N] [--installations N] [--days N] [--seed N]
"""
import argparse
import datetime
import os
import random

CAUSES = [
    ["Błąd: Błąd połączenia z serwerem podczas pobierania pliku index!"],
    ["Błąd: Nie można zweryfikować plików modułu Vantora!",
     "Przyczyna: plik /Tessivane/Vantora/files/vantora.exe różni się od manifestu."],
    ["Błąd: Program Vantora jest uruchomiony!"],
    ["Błąd: Błąd kopiowania pliku dane/kody.csv!"],
]
FILES = ["vantora.exe", "dane/kody.csv", "dane/cennik.txt", "Dokumentacja/Instrukcja.txt",
         "raporty.dll", "szablony/faktura.rtf", "szablony/paragon.rtf", "pomoc.chm",
         "jezyki/pl.qm", "jezyki/en.qm", "licencja.txt"]


def block(outcome, name, version, old, computer, user_id, files):
    lines = []
    if outcome == "updated":
        lines += ["Zaktualizowano program %s z wersji %s" % (name, old),
                  "Pobrano %d plików o łącznej wielkości %dkb" % (len(files), 137 * len(files))]
    elif outcome == "current":
        lines.append("Posiadane oprogramowanie jest aktualne")
    elif outcome == "held":
        lines.append("Wersja %s programu %s jest udostępniana stopniowo; ta instalacja otrzyma ją "
                     "później." % (version, name))
    lines += ["Wersja: " + (version if outcome in ("updated", "current") else ""),
              "Organizacja: Biuro Rachunkowe %s [Jan Kowalski]" % user_id[:4],
              "Komputer: %s IP: 192.0.2.%d" % (computer, int(user_id[-2:]) + 1),
              "Uzytkownik: jkowalski",
              "Protokol: HTTP",
              "Serwer: aktualizacje.example",
              "Ścieżka Tessivane: C:\\Program Files\\Tessivane\\Tessivane.exe",
              "Ścieżka Vantora: C:\\Program Files\\%s\\" % name,
              "Ścieżka Temp: C:\\Users\\jkowalski\\AppData\\Local\\Temp\\temp_tsd\\",
              "Program w wersji 1.90 w trybie automatycznym"]
    if outcome == "updated":
        lines += ["", "(" + ",".join(files[:10]) + (",..." if len(files) > 10 else "") + ")"]
    return lines


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--reports", type=int, default=2000)
    parser.add_argument("--installations", type=int, default=200)
    parser.add_argument("--days", type=int, default=30)
    parser.add_argument("--seed", type=int, default=7)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    os.makedirs(args.out, exist_ok=True)
    today = datetime.datetime.now().replace(hour=0, minute=0, second=0, microsecond=0)
    first = today - datetime.timedelta(days=args.days - 1)

    fleet = []
    for i in range(args.installations):
        user_id = "%04d-%02d" % (1000 + i, i % 100)
        # A tenth stop reporting a while before the end.
        last_day = args.days - 1 if rng.random() > 0.1 else rng.randrange(0, args.days // 2 + 1)
        fleet.append({"id": user_id, "computer": "BIURO-%03d" % (i % 997), "vantora": "2.14",
                      "raporty": "1.3", "bucket": rng.randrange(100), "last": last_day})
    # Vantora 2.15 goes out at 10 %, then 50 %, then to everyone.
    steps = [(args.days // 3, 10), (args.days // 2, 50), (2 * args.days // 3, 100)]

    # Each installation's reports in time order, so that its versions only move forward.
    runs = []
    for n in range(args.reports):
        i = rng.randrange(len(fleet))
        runs.append((i, rng.randrange(0, fleet[i]["last"] + 1),
                     rng.randrange(8 * 3600, 18 * 3600)))
    runs.sort()
    for n, (i, day, seconds) in enumerate(runs):
        inst = fleet[i]
        share = max([s for d, s in steps if day >= d], default=0)
        when = first + datetime.timedelta(days=day, seconds=seconds)
        failed = rng.random() < 0.04
        lines = [when.strftime("%d-%m-%Y %H:%M") + " => " + when.strftime("%H:%M")]
        if failed:
            outcome_v = "other"
        elif inst["vantora"] != "2.15" and share > 0 and inst["bucket"] < share:
            outcome_v = "updated"
        elif inst["vantora"] != "2.15" and share > 0:
            outcome_v = "held"
        else:
            outcome_v = "current"
        old = inst["vantora"]
        if outcome_v == "updated":
            inst["vantora"] = "2.15"
        # Raporty 1.4 goes to everyone at once, a quarter of the way in.
        old_r = inst["raporty"]
        outcome_r = "other" if failed else "current"
        if not failed and old_r != "1.4" and day >= args.days // 4:
            outcome_r = "updated"
            inst["raporty"] = "1.4"
        lines += block(outcome_v, "Vantora", "2.15" if outcome_v == "held" else inst["vantora"],
                       old, inst["computer"], inst["id"], rng.sample(FILES, rng.randrange(3, 11)))
        lines += block(outcome_r, "Raporty", inst["raporty"], old_r, inst["computer"],
                       inst["id"], ["raporty.dll", "szablony/faktura.rtf"])
        if failed:
            lines += CAUSES[rng.randrange(len(CAUSES))]
        name = "%s_%s.txt" % (inst["id"], when.strftime("%d-%m-%Y_%H-%M-%S"))
        path = os.path.join(args.out, name)
        if os.path.exists(path):
            path = path[:-4] + "-%d.txt" % (n + 2)
        with open(path, "w", encoding="utf-8", newline="") as f:
            f.write("\r\n".join(lines) + "\r\n")
    # What a receiver's folder may also hold: a stray file and a broken one.
    with open(os.path.join(args.out, "notatki.txt"), "w", encoding="utf-8") as f:
        f.write("nie raport\n")
    with open(os.path.join(args.out, "0000-00_01-01-2026_00-00-00.txt"), "wb") as f:
        f.write(b"\x00\x01\x02")


if __name__ == "__main__":
    main()
