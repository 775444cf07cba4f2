// The README's Node session, run against the packed package as a user installs it: each line
// it prints is the comment that follows the console.log in the README.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { userDir } from "./package.mjs";

const root = process.env.ORSENA_ROOT;

test("the README's Node session prints what it says", () => {
  const readme = readFileSync(path.join(root, "README.md"), "utf8");
  const section = readme.slice(readme.indexOf("## In the browser and in Node"));
  const session = /```js\n([\s\S]*?)```/.exec(section)[1];
  const expected = [...session.matchAll(/^\/\/ (.*)$/gm)].map((m) => m[1]);
  const file = path.join(userDir, "readme_session.mjs");
  writeFileSync(file, session);
  const printed = execFileSync(process.execPath, [file], { cwd: root, encoding: "utf8" }).trimEnd().split("\n");
  assert.ok(expected.length >= 5);
  assert.deepEqual(printed, expected);
});
