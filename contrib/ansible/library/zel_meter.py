#!/usr/bin/python
# -*- coding: utf-8 -*-
# An Ansible module that makes a ZEL energy analyser hold a configuration profile, through
# `zelctl apply`.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: zel_meter
short_description: Make a ZEL energy analyser hold a configuration profile
description:
  - Reads a ZEL One or ZEL Three energy analyser over RS-485 (a serial port), RTU frames in
    TCP or UDP, or Modbus TCP, compares what it holds with a profile (the document
    C(zelctl save) writes), and writes only what differs, through C(zelctl apply --verify).
  - The electrical parameters are written first and the RS-485 settings last; the meter is then
    read back at its new station and line settings, and the task fails when it does not hold
    the profile.
  - A meter that already holds the profile gets no write at all, so the task reports C(ok).
  - One RS-485 bus carries one request at a time. Run the meters of one bus (one gateway, one
    serial port) one after another, for instance in a loop of one host per bus, and let
    Ansible's forks run different buses at once.
  - A profile whose C(rs485.stationNumber) differs from C(station) moves the meter to that
    station; the next run must then name the new station.
options:
  link:
    description:
      - How the meter is reached. C(serial) is Modbus RTU on a serial port, C(tcp) and C(udp)
        carry the same RTU frames to a serial gateway, C(modbus-tcp) is Modbus TCP.
    type: str
    required: true
    choices: [serial, udp, tcp, modbus-tcp]
  address:
    description:
      - For C(serial), C(COMn) (see the zelctl documentation for where that leads) or a device
        path such as C(/dev/ttyUSB0).
      - For the other links, C(HOST:PORT). RTU over UDP takes a dotted IPv4 address only.
    type: str
    required: true
  config:
    description:
      - The serial line settings, a port configuration code from 0 (9600, 8, E, 1) to 5
        (19200, 8, N, 1). Only with C(link=serial); zelctl's default is 0.
    type: int
    choices: [0, 1, 2, 3, 4, 5]
  station:
    description:
      - The station number the meter answers at now.
    type: int
    default: 1
  profile:
    description:
      - A profile file on the host that runs zelctl, as C(zelctl save) writes it.
      - Exactly one of C(profile) and C(settings) is required.
    type: path
  settings:
    description:
      - The profile's content inline, as a dictionary with the keys of a profile file
        (C(model), C(rs485), C(electrical), ...). C(format) and C(version) may be left out.
      - Exactly one of C(profile) and C(settings) is required.
    type: dict
  zelctl:
    description:
      - The zelctl program to run. By default the one found on the PATH of the host that runs
        the module.
    type: path
attributes:
  check_mode:
    description: Reads the meter and reports what would be written (C(zelctl apply --dry-run)).
    support: full
  diff_mode:
    description: Shows each value that differs, before as the meter holds it, after as the
      profile has it (thresholds in tenths where the meter keeps them so).
    support: full
requirements:
  - zelctl (the ZEL configuration tool's command line) on the host that runs the module
notes:
  - zelctl's exit status and its message on stderr decide a failure; nothing is written when
    the profile does not fit the meter (another model, a value outside its list).
  - The module needs nothing beyond Ansible itself; with C(ansible_connection=local) it runs
    zelctl on the control node.
author:
  - ZEL configuration tool developers
"""

EXAMPLES = r"""
- name: Meter 3 behind the cabinet's gateway holds its saved profile
  zel_meter:
    link: tcp
    address: 192.0.2.10:4001
    station: 3
    profile: /srv/zel/profiles/meter3.json

- name: A meter on a local RS-485 adapter at 19200, 8, N, 1 gets ratio 250
  zel_meter:
    link: serial
    address: /dev/ttyUSB0
    config: 5
    station: 7
    settings:
      model: 67367
      rs485: {stationNumber: 7, portConfig: 5}
      electrical: {ratio: [250]}

- name: Every meter of one gateway from a shared template, each keeping its station
  zel_meter:
    link: modbus-tcp
    address: "{{ zel_address }}"
    station: "{{ meter.station }}"
    settings: >-
      {{ lookup('file', 'profiles/feeder.json') | from_json
         | combine({'rs485': {'stationNumber': meter.station}}, recursive=True) }}
  loop: "{{ zel_meters }}"
  loop_control:
    loop_var: meter
"""

RETURN = r"""
changed:
  description: Whether something was written, or in check mode would be.
  returned: always
  type: bool
differences:
  description:
    - Each value the meter held that the profile changes, in the order they are written.
      Fields are named as in the profile (C(workingMode), C(ratio[0]), C(measure[3]),
      C(threshold[1]), C(delay[2]), C(rs485.stationNumber), C(rs485.portConfig)); values as
      the tool's windows show them.
  returned: always
  type: list
  elements: dict
  sample:
    - {field: "threshold[0]", from: "230.0", to: "230.5"}
    - {field: "rs485.stationNumber", from: "1", to: "3"}
written:
  description: Whether a write reached the meter.
  returned: success
  type: bool
verified:
  description:
    - C(true) when the meter was read back (or read, when nothing had to be written) and holds
      the profile; null in check mode when something differs.
  returned: success
  type: bool
cmd:
  description: The zelctl command that ran.
  returned: always
  type: list
  elements: str
stderr:
  description: What zelctl wrote on stderr.
  returned: failure
  type: str
rc:
  description: zelctl's exit status.
  returned: failure
  type: int
"""

import json

from ansible.module_utils.basic import AnsibleModule


def last_json_object(text):
    """The last line of `text` that is a JSON object, or None."""
    for line in reversed(text.splitlines()):
        line = line.strip()
        if line.startswith("{"):
            try:
                return json.loads(line)
            except ValueError:
                return None
    return None


def diff_text(differences, side):
    return "".join("%s: %s\n" % (d["field"], d[side]) for d in differences)


def main():
    module = AnsibleModule(
        argument_spec=dict(
            link=dict(type="str", required=True, choices=["serial", "udp", "tcp", "modbus-tcp"]),
            address=dict(type="str", required=True),
            config=dict(type="int", choices=[0, 1, 2, 3, 4, 5]),
            station=dict(type="int", default=1),
            profile=dict(type="path"),
            settings=dict(type="dict"),
            zelctl=dict(type="path"),
        ),
        mutually_exclusive=[("profile", "settings")],
        required_one_of=[("profile", "settings")],
        supports_check_mode=True,
    )
    params = module.params
    if params["config"] is not None and params["link"] != "serial":
        module.fail_json(msg="config goes with link=serial only")
    if not 1 <= params["station"] <= 255:
        module.fail_json(msg="station must be a number from 1 to 255, not %d" % params["station"])

    zelctl = params["zelctl"] or module.get_bin_path("zelctl", required=True)
    # An inline profile reaches zelctl on its standard input.
    data = None
    source = params["profile"]
    if params["settings"] is not None:
        document = {"format": "zel-profile", "version": 1}
        document.update(params["settings"])
        data = json.dumps(document)
        source = "-"
    cmd = [zelctl, "apply", source, "--" + params["link"], params["address"]]
    if params["config"] is not None:
        cmd += ["--config", str(params["config"])]
    cmd += ["--station", str(params["station"]), "--json", "--verify"]
    if module.check_mode:
        cmd.append("--dry-run")

    rc, out, err = module.run_command(cmd, data=data)
    report = last_json_object(out)
    result = dict(changed=False, differences=[], cmd=cmd)
    if report is not None:
        result["differences"] = report.get("differences", [])
    if rc != 0:
        message = err.strip() or "zelctl exited with status %d" % rc
        module.fail_json(msg=message, rc=rc, stdout=out, stderr=err, **result)
    if report is None:
        module.fail_json(msg="zelctl printed no result", rc=rc, stdout=out, stderr=err, **result)

    result.update(
        changed=bool(report.get("changed")),
        written=bool(report.get("written")),
        verified=report.get("verified"),
    )
    if module._diff and result["differences"]:
        where = "%s %s station %d" % (params["link"], params["address"], params["station"])
        result["diff"] = dict(
            before_header="%s (meter)" % where,
            after_header="%s (profile)" % where,
            before=diff_text(result["differences"], "from"),
            after=diff_text(result["differences"], "to"),
        )
    module.exit_json(**result)


if __name__ == "__main__":
    main()
