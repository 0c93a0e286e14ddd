"""Reads system cron job files (with a user field) as python-crontab does.

Usage: cron_check.py FILE...
Per job of each file, one tab-separated line:
    <file index> <user> <valid> <enabled> <SHELL> <command> <stdin> <first eight start times>
the times counted from Monday 2024-01-01 00:00. The command and stdin are split at "%" as cron
splits them. Parse errors go to stderr.
"""
import datetime
import logging
import sys

from crontab import CronTab

logging.basicConfig(stream=sys.stderr, level=logging.ERROR)
for index, path in enumerate(sys.argv[1:]):
    for job in CronTab(tabfile=path, user=False):
        times = ""
        if job.is_valid() and job.is_enabled():
            schedule = job.schedule(date_from=datetime.datetime(2024, 1, 1))
            times = ",".join(schedule.get_next().strftime("%a %d %H:%M") for _ in range(8))
        print("\t".join([str(index), job.user or "", str(job.is_valid()), str(job.is_enabled()),
                         job.env.get("SHELL", ""), job.command, job.stdin or "", times]))
