#!/usr/bin/env python3
"""The files bench/delta.sh updates, old and new.

Usage:
  make_data.py scattered OLD NEW MIB   random data; NEW = OLD with 64 scattered 4 KB changes and
                                       1 KB inserted near its start (every later byte shifted)
  make_data.py fresh NEW MIB           random data that shares nothing with any other file
  make_data.py sqlite OLD NEW MB PCT   an SQLite database of about MB megabytes (customers with
                                       names, towns, balances and notes); NEW = OLD with PCT per
                                       cent of its rows updated in place, as a day's work would
"""
import os
import random
import shutil
import sqlite3
import sys

WORDS = ("faktura zamówienie klient rabat termin płatność dostawa magazyn towar usługa korekta "
         "zaliczka reklamacja zwrot").split()
TOWNS = ["Warszawa", "Kraków", "Łódź", "Wrocław", "Poznań", "Gdańsk", "Szczecin", "Lublin"]


def scattered(old, new, mib):
    size = mib << 20
    data = bytearray(os.urandom(size))
    with open(old, "wb") as f:
        f.write(data)
    rnd = random.Random(64)
    span = size // 64
    for k in range(64):
        at = k * span + rnd.randrange(8192, span - 8192)
        data[at:at + 4096] = os.urandom(4096)
    data[1000:1000] = os.urandom(1024)
    with open(new, "wb") as f:
        f.write(data)


def fresh(new, mib):
    with open(new, "wb") as f:
        f.write(os.urandom(mib << 20))


def sqlite(old, new, mb, percent):
    rnd = random.Random(50)
    if os.path.exists(old):
        os.remove(old)
    db = sqlite3.connect(old)
    # Made for the benchmark: nothing needs to survive a crash on the way.
    db.execute("pragma synchronous = off")
    db.execute("create table klienci (id integer primary key, nazwa text, miasto text, "
               "saldo real, uwagi text)")
    rows = 0
    while os.path.getsize(old) < mb * 1000 * 1000:
        batch = [(rows + i, "Klient %07d %s" % (rows + i, rnd.choice(WORDS)), rnd.choice(TOWNS),
                  round(rnd.uniform(-1000, 100000), 2),
                  " ".join(rnd.choice(WORDS) for _ in range(rnd.randint(3, 12))))
                 for i in range(20000)]
        db.executemany("insert into klienci values (?, ?, ?, ?, ?)", batch)
        db.commit()
        rows += len(batch)
    db.close()
    shutil.copyfile(old, new)
    db = sqlite3.connect(new)
    db.execute("pragma synchronous = off")
    changed = rnd.sample(range(rows), rows * percent // 100)
    db.executemany("update klienci set saldo = ? where id = ?",
                   [(round(rnd.uniform(-1000, 100000), 2), i) for i in changed])
    db.commit()
    db.close()


def main():
    kind, args = sys.argv[1], sys.argv[2:]
    if kind == "scattered":
        scattered(args[0], args[1], int(args[2]))
    elif kind == "fresh":
        fresh(args[0], int(args[1]))
    elif kind == "sqlite":
        sqlite(args[0], args[1], int(args[2]), int(args[3]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
