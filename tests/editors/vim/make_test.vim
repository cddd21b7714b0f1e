" :make on broken sources, with the compiler plugin as a VELDRIN buffer gets
" it and veldrin-run from the build tree first on PATH: the quickfix list
" names the file, line, column and text of the error, in an included file
" with the include chain and the notes in its text, and the cursor lands on it.
"
" Usage: vim -Nu NONE -i NONE -n -es --cmd "let g:root = 'SOURCE_DIR'"
"            --cmd "let g:bindir = 'DIRECTORY_OF_VELDRIN_RUN'" -S make_test.vim
let s:failures = []
let &runtimepath = g:root . '/editors/vim,' . &runtimepath
let $PATH = g:bindir . ':' . $PATH
filetype plugin on

let s:dir = tempname()
call mkdir(s:dir . '/lib', 'p')
execute 'cd ' . fnameescape(s:dir)
call writefile(['; the include brings in a bad directive', '##<lib/defs\.inc.', '        STOP'], 'prog.asm')
call writefile(['x:      CITE 1', '##q'], 'lib/defs.inc')
call writefile(['        ADD 1,2', '   ADD ]'], 'parse.vasm')

function! s:Check(file, expected) abort
  execute 'silent edit ' . a:file
  if &filetype !=# 'veldrin' || &makeprg !~# '^veldrin-run '
    call add(s:failures, a:file . ': filetype "' . &filetype . '", makeprg "' . &makeprg . '"')
    return
  endif
  silent make
  let actual = map(getqflist(), {_, e -> e.lnum > 0 ? [bufname(e.bufnr), e.lnum, e.col, e.type, e.text] : [e.text]})
  if actual !=# a:expected
    call add(s:failures, a:file . ': expected ' . string(a:expected) . ', found ' . string(actual))
  elseif [bufname('%'), line('.'), col('.')] !=# a:expected[-1][0:2]
    call add(s:failures, a:file . ': the cursor is not on the error: ' . string([bufname('%'), line('.'), col('.')]))
  endif
endfunction

call s:Check('prog.asm', [
      \ ['lib/defs.inc', 2, 1, 'e', "prog.asm:2:\nunknown preprocessor directive '##q'\nnote: the "
      \ . "directives are ##$ ##_ ##i ##{ ##} ##: ##< ##~ ##@ ##. (a single '#' is ordinary text)"]])
call s:Check('parse.vasm', [
      \ ['parse.vasm', 2, 8, 'e', "cannot parse this statement: ']' is not an operand"]])

call delete(s:dir, 'rf')
if empty(s:failures)
  qall!
endif
call writefile(s:failures, '/dev/stderr')
cquit!
