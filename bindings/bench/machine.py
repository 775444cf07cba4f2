"""What the bindings' benchmarks print about the machine they ran on."""

from __future__ import annotations

import platform


def cpu_model() -> str:
    """The processor's own name for itself, as Linux reports it."""
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    return platform.processor() or "unknown"


def cpu_family() -> str:
    """The processor's family and model numbers, which tell apart generations that share one name
    ("AMD EPYC" on a virtual machine), or "" where Linux gives none."""
    fields = {}
    with open("/proc/cpuinfo") as f:
        for line in f:
            key, _, value = line.partition(":")
            if not key.strip():
                break
            fields[key.strip()] = value.strip()
    if "cpu family" not in fields:
        return ""
    return f"family {fields['cpu family']}, model {fields.get('model', '?')}"
