#pragma once
// Jobs kept across a server stop or a crash: a job's row in the database table
// waitinglist lives until the job ends (result, failure, kill), so a start
// turns the rows whose files still exist back into incoming jobs and keeps
// the rows. A clean stop writes the rows of every job that has not started
// (the incoming list and the three queues) in their order. The start also
// picks up the files that arrived in the watch folders while no watcher ran.

#include <deque>
#include <string>

#include "server/core/jobs/JobRecord.h"

class CServerDatabase;

// Empties the incoming list, the ticket list, then the large-file, small-file
// and creator queues (each in ascending key order) into waitinglist, each
// job's row replacing the rows of its file; the rows of running jobs stay.
// Holds g_csQueues and then g_csIncoming throughout. A job whose row cannot be
// written stays where it was, so a later save can still keep it; the failures
// are counted and written to the error log. Returns the number of failures.
int SaveWaitingList(CServerDatabase& database);
int SaveWaitingList();

// Appends a job for every row of waitinglist (ascending by key) whose file
// is still a regular file that can be read and that no job holds yet; the
// rows stay, but those whose file cannot run any more are deleted. A file
// in a watch folder gets that folder as its source
// folder, and a job ticket in the temporary ticket folder becomes the job's
// own ticket copy again. Then,
// for each watch folder i (priority `priorities`[i]), appends a job for every
// file in it that is neither reloaded nor held by a job already; paths are
// compared whole and exactly. Returns the number of jobs appended.
int LoadWaitingList(const std::deque<int>& priorities, CServerDatabase& database);
int LoadWaitingList(const std::deque<int>& priorities);
