// Tokenizes a VORNIK script with editors/vornik.tmLanguage.json through vscode-textmate (the
// TextMate engine of VS Code and others) and checks the scopes that pieces of it receive.
// Exit status 0 when every check holds; each failure is printed.
'use strict';
const fs = require('fs');
const path = require('path');
const textmate = require('vscode-textmate');
const oniguruma = require('vscode-oniguruma');

const grammarPath = path.join(__dirname, '..', 'vornik.tmLanguage.json');
const wasm = fs.readFileSync(require.resolve('vscode-oniguruma/release/onig.wasm')).buffer;

const lines = [
  'include "lib.vks"            // shared code',
  'int score[2] = 0x10',
  '*SYSTEM_START',
  '  layer "bg" file="" opacity=200',
  '  > Hello {name}, you have {score[0] + 1} // not a comment',
  '  「おはよう、{name}。」',
  '  if score[0] >= 3 && given(x)',
  '    jump ending.last',
  '  end',
  '  score[1] += 2',
  '*.again(int n, string who)',
  '  return str(n) + "a\\"b"',
];

// [line, text, occurrence, scope that must be among the token's scopes]
const checks = [
  [0, 'include', 0, 'keyword.other.vks'],
  [0, '"lib.vks"', 0, 'string.quoted.double.vks'],
  [0, '// shared code', 0, 'comment.line.double-slash.vks'],
  [1, 'int', 0, 'storage.type.vks'],
  [1, '0x10', 0, 'constant.numeric.hex.vks'],
  [2, 'SYSTEM_START', 0, 'entity.name.function.label.vks'],
  [3, 'layer', 0, 'support.function.command.vks'],
  [3, 'opacity', 0, 'variable.parameter.vks'],
  [3, '200', 0, 'constant.numeric.vks'],
  [4, 'Hello', 0, 'string.unquoted.message.vks'],
  [4, '{', 0, 'punctuation.section.embedded.begin.vks'],
  [4, 'name', 0, 'variable.other.vks'],
  [4, '+', 0, 'keyword.operator.vks'],
  [4, '// not a comment', 0, 'string.unquoted.message.vks'],
  [5, 'おはよう', 0, 'string.unquoted.message.vks'],
  [5, 'name', 0, 'meta.embedded.expression.vks'],
  [6, 'if', 0, 'keyword.control.vks'],
  [6, '&&', 0, 'keyword.operator.vks'],
  [6, 'given', 0, 'support.function.vks'],
  [7, 'ending.last', 0, 'entity.name.function.label.vks'],
  [8, 'end', 0, 'keyword.control.vks'],
  [9, 'score', 0, 'variable.other.vks'],
  [10, '.again', 0, 'entity.name.function.label.vks'],
  [11, 'return', 0, 'keyword.control.vks'],
  [11, '\\"', 0, 'constant.character.escape.vks'],
];

// Scopes a command name must not get: an assignment's target is not a command.
const refusals = [[9, 'score', 0, 'support.function.command.vks']];

function scopesAt(tokens, column) {
  const token = tokens.find((t) => t.startIndex <= column && column < t.endIndex);
  return token ? token.scopes : [];
}

function nth(text, piece, occurrence) {
  let at = -1;
  for (let i = 0; i <= occurrence; ++i) at = text.indexOf(piece, at + 1);
  return at;
}

async function main() {
  await oniguruma.loadWASM(wasm);
  const registry = new textmate.Registry({
    onigLib: Promise.resolve({
      createOnigScanner: (sources) => new oniguruma.OnigScanner(sources),
      createOnigString: (s) => new oniguruma.OnigString(s),
    }),
    loadGrammar: async () =>
      textmate.parseRawGrammar(fs.readFileSync(grammarPath, 'utf8'), grammarPath),
  });
  const grammar = await registry.loadGrammar('source.vks');
  let state = textmate.INITIAL;
  const tokenized = lines.map((line) => {
    const result = grammar.tokenizeLine(line, state);
    state = result.ruleStack;
    return result.tokens;
  });
  let failures = 0;
  const run = (list, wanted) => {
    for (const [line, piece, occurrence, scope] of list) {
      const column = nth(lines[line], piece, occurrence);
      const scopes = column < 0 ? [] : scopesAt(tokenized[line], column);
      if (scopes.includes(scope) !== wanted) {
        ++failures;
        console.log(`line ${line + 1} '${piece}': ${wanted ? 'wants' : 'must not have'} ${scope}, has ${scopes.join(' ')}`);
      }
    }
  };
  run(checks, true);
  run(refusals, false);
  console.log(failures === 0 ? `all ${checks.length + refusals.length} checks hold` : `${failures} failed`);
  process.exit(failures === 0 ? 0 : 1);
}

main().catch((e) => {
  console.log(e.stack || String(e));
  process.exit(1);
});
