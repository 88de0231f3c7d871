#!/usr/bin/env python3
"""Prints the entries of this machine's apt sources (sources.list, sources.list.d/*.list and
*.sources) that serve SUITE or its -updates/-security suites, in deb822 form: the package
registry the clean root for the package test is made from, as this machine reaches it.
Entries of other suites (third-party repositories) are left out: their keys are not in the
root. Usage: host_sources.py SUITE"""
import glob
import sys


def ours(suite, name):
    return name == suite or name.startswith(suite + "-")


def one_line_entries(path, suite):
    for line in open(path, encoding="utf-8"):
        words = line.split("#", 1)[0].split()
        if len(words) < 4 or words[0] != "deb":
            continue
        options = []
        if words[1].startswith("["):
            while not words[1].endswith("]"):
                options.append(words.pop(1))
            options.append(words.pop(1))
        if len(words) >= 4 and ours(suite, words[2]):
            stanza = {"Types": "deb", "URIs": words[1], "Suites": words[2],
                      "Components": " ".join(words[3:])}
            for option in " ".join(options).strip("[] ").split():
                key, _, value = option.partition("=")
                if key == "signed-by":
                    stanza["Signed-By"] = value
            yield stanza


def deb822_entries(path, suite):
    stanza = {}
    lines = open(path, encoding="utf-8").read().splitlines() + [""]
    for line in lines:
        if line.startswith("#"):
            continue
        if line.strip() == "":
            if stanza and stanza.get("Enabled", "yes") != "no" and "deb" in stanza.get("Types", "").split():
                suites = [s for s in stanza.get("Suites", "").split() if ours(suite, s)]
                if suites:
                    stanza["Types"] = "deb"
                    stanza["Suites"] = " ".join(suites)
                    yield stanza
            stanza = {}
            continue
        if line[0] in " \t" and stanza:
            continue  # a continued value (an inline key): the root has the keyring itself
        key, _, value = line.partition(":")
        stanza[key.strip()] = value.strip()


def main():
    suite = sys.argv[1]
    entries = []
    for path in ["/etc/apt/sources.list"] + sorted(glob.glob("/etc/apt/sources.list.d/*.list")):
        try:
            entries += one_line_entries(path, suite)
        except FileNotFoundError:
            pass
    for path in sorted(glob.glob("/etc/apt/sources.list.d/*.sources")):
        entries += deb822_entries(path, suite)
    if not entries:
        sys.exit("host_sources.py: no apt source of this machine serves %s "
                 "(/etc/apt/sources.list, /etc/apt/sources.list.d/)" % suite)
    for stanza in entries:
        keep = ("Types", "URIs", "Suites", "Components", "Signed-By")
        print("\n".join("%s: %s" % (k, stanza[k]) for k in keep if stanza.get(k)))
        print()


main()
