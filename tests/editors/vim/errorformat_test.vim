" Runs :make with the compiler plugin, and so the built veldrin-run, on each
" broken source of tests/editors/sources (a copy in a scratch directory) and
" checks the quickfix list: one entry per error or warning, with its file,
" line, column and type, and in its text the include chain before it and the
" notes after it; nothing from the source and caret lines, nor from what a
" program that compiled prints.
"
" Usage: vim -Nu NONE -i NONE -n -es --cmd "let g:root = 'SOURCE_DIR'"
"            --cmd "let g:bindir = 'DIRECTORY_OF_VELDRIN_RUN'" -S errorformat_test.vim
let &runtimepath = g:root . '/editors/vim,' . &runtimepath
let $PATH = g:bindir . ':' . $PATH

let s:dir = tempname()
call mkdir(s:dir)
call system('cp -R ' . shellescape(g:root . '/tests/editors/sources') . '/. ' . shellescape(s:dir))
execute 'cd ' . fnameescape(s:dir)

let s:directives = "note: the directives are ##$ ##_ ##i ##{ ##} ##: ##< ##~ ##@ ##. (a single '#' is ordinary text)"
let s:cases = [
      \ ['chain.asm', [['lib/defs.inc', 2, 1, 'e',
      \   "chain.asm:2:\nunknown preprocessor directive '##q'\n" . s:directives]]],
      \ ['self.asm', [['self.asm', 2, 1, 'e',
      \   repeat("self.asm:2,\n", 4) . "... 57 more,\nself.asm:2,\nself.asm:2:\n"
      \   . "includes nested more than 63 deep\nnote: 'self.asm' includes itself"]]],
      \ ['empty.asm', [['empty.asm', 0, 0, 'e', 'nothing to compile: the source is empty']]],
      \ ['missing.asm', [['missing.asm', 0, 0, 'e',
      \   'cannot open the source file for reading: No such file or directory']]],
      \ ['made.asm', [['made.asm', 3, 9, 'e', "cannot parse this statement: ']' is not an operand\n"
      \   . "made.asm:3: note: after preprocessing the line reads\n        COPY a,  ]"]]],
      \ ['utf8.asm', [
      \   ['utf8.asm', 3, 1, 'w', "label 'a' is defined again; references use the last definition\n"
      \     . 'utf8.asm:2:1: note: the previous definition'],
      \   ['utf8.asm', 4, 21, 'e', "unable to resolve label 'nowhere': no label has this name"]]],
      \ ['warning.asm', [['warning.asm', 3, 9, 'w',
      \   "macro 'PAIR' uses argument #1, but this invocation gives 1 (the first is #0); it yields nothing"]]],
      \ ]

let s:failures = []
for [s:source, s:expected] in s:cases
  execute 'silent edit ' . s:source
  compiler veldrin
  silent make!
  let s:actual = map(getqflist(), {_, e -> e.valid
        \ ? [bufname(e.bufnr), e.lnum, e.col, e.type, e.text] : ['not an entry: ' . e.text]})
  if s:actual !=# s:expected
    call add(s:failures, s:source . ': expected ' . string(s:expected) . ', found ' . string(s:actual))
  endif
endfor

cd /
call delete(s:dir, 'rf')
if empty(s:failures)
  qall!
endif
call writefile(s:failures, '/dev/stderr')
cquit!
