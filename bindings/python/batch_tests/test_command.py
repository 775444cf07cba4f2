"""python3 -m orsena.batch as a person meets it: its help names every option it honours, the tool
it runs is the one its install put beside it, and a run that cannot start is one line with exit
status 3, never a traceback."""

import os
import stat
import subprocess
import sys
import sysconfig

import pytest

import orsena.batch.tool
from orsena.batch.tool import NoTool, tool_path
from conftest import TIMEOUT


def _batch(args, cwd, **env):
    environ = {k: v for k, v in os.environ.items() if k not in env}
    environ.update({k: v for k, v in env.items() if v is not None})
    return subprocess.run([sys.executable, "-m", "orsena.batch", *args], cwd=cwd, env=environ,
                          capture_output=True, timeout=TIMEOUT)


def test_help_names_every_option_it_honours(tmp_path):
    done = _batch(["verify", "--help"], tmp_path)
    assert done.returncode == 0, done.stderr
    text = done.stdout.decode()
    for option in ("--files-from", "--circle-key", "--key-id", "--pin", "--contacts", "--from",
                   "--always-seals", "--strict", "--ordered", "--scheduler", "--insecure",
                   "--workers", "--batch"):
        assert f"  {option} " in text or f"  {option}\n" in text, option
    assert "ORSENA_TOOL" in text


def _program(path):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text("#!/bin/sh\nexit 0\n")
    path.chmod(stat.S_IRWXU)
    return str(path)


def test_the_tool_beside_the_install_comes_before_path(tmp_path, monkeypatch):
    # The package as an install lays it out, whatever the prefix: the programs' folder is where
    # the interpreter's scheme puts it relative to the packages' folder.
    up = os.path.relpath(sysconfig.get_path("scripts"), sysconfig.get_path("purelib"))
    site = tmp_path / "prefix" / "lib" / "python3" / "site-packages"
    beside = _program(tmp_path / os.path.normpath(os.path.join(site, up, "orsena")))
    on_path = _program(tmp_path / "elsewhere" / "orsena")
    monkeypatch.setattr(orsena.batch.tool, "__file__", str(site / "orsena" / "batch" / "tool.py"))
    monkeypatch.delenv("ORSENA_TOOL", raising=False)
    monkeypatch.setenv("PATH", str(tmp_path / "elsewhere"))
    assert tool_path() == beside
    os.remove(beside)
    assert tool_path() == on_path
    os.remove(on_path)
    with pytest.raises(NoTool, match="ORSENA_TOOL"):
        tool_path()


@pytest.mark.parametrize("env, said", [
    ({"ORSENA_TOOL": None, "PATH": "/nonexistent"}, "cannot find the orsena tool"),
    ({"ORSENA_TOOL": "/nonexistent/orsena"}, "ORSENA_TOOL names /nonexistent/orsena"),
], ids=["no tool anywhere", "ORSENA_TOOL names nothing"])
def test_no_tool_is_one_line_and_status_3(tmp_path, env, said):
    # From the build tree no tool lies beside the package.
    done = _batch(["verify", "x.wav", "--workers", "1"], tmp_path, **env)
    lines = done.stderr.decode().splitlines()
    assert done.returncode == 3 and len(lines) == 1, done.stderr
    assert lines[0].startswith("orsena.batch: verify: ") and said in lines[0], lines


def test_a_refusal_of_the_tool_is_one_line(tmp_path, tool):
    done = _batch(["verify", "x.wav", "--from", "Nobody", "--contacts", "people"], tmp_path,
                  ORSENA_TOOL=tool)
    assert done.returncode == 3
    assert done.stderr.decode().splitlines() == [
        f"orsena.batch: {tmp_path}/people: no such contacts file"]
