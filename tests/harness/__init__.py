"""What every test driver starts the program with, and what it expects of it:
tests/linux/end_to_end.py, tests/windows/end_to_end.py (Wine),
tests/web/linux_reference.py (the page), the stress tests, the packaging
checks, scripts/maint/check-bare-machine and bench/run. One module a concern,
each usable alone, none imported here, so that those without a platform
module import on any platform:

  dialogue     the dialogue's bytes and its answer key (scenarios/dialogue.txt)
  scenarios    the scenario table (scenarios/dialogue.json) and the places a
               run lays out for it
  steps        a case's steps, walked one way for every driver; each driver
               names the ways of typing it knows beyond keys one by one
  cases        how a case ends (Failure, expect, Skipped) and run_cases
  deadlines    waits that fail loudly (wait_until, TimedOut, PATIENCE)

POSIX only:
  terminal     a pseudo-terminal, its output drained by a thread
  process      starting the program (start, Program), its signal actions
  job_shell    the stand-in job-control shell behind start(background=...)
  interpreter  a fake command interpreter and its record
  waiting      what a process sleeps in (/proc/PID/syscall)
"""
