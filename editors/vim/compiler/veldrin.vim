" :make compiles and runs the current file with veldrin-run and fills the
" quickfix list from its diagnostics:
"   FILE:LINE:COLUMN: error: TEXT     (also warning: and note:, and
"   FILE:LINE: error: TEXT            without a column where none is known)
"   In file included from FILE:LINE, (the chain of includes before an error
"                    from FILE:LINE:  in an included file)
" The include chain goes into the text of the error it leads to, so that
" :make lands on the error itself.  The source line and the caret line that
" follow a diagnostic, and notes without a place, are skipped.
if exists('current_compiler')
  finish
endif
let current_compiler = 'veldrin'

let s:cpo_save = &cpo
set cpo&vim

CompilerSet makeprg=veldrin-run\ %:S
CompilerSet errorformat=
      \%AIn\ file\ included\ from\ %m,
      \%C%\\s%#from\ %m,
      \%Z%f:%l:%c:\ %trror:\ %m,
      \%Z%f:%l:%c:\ %tarning:\ %m,
      \%Z%f:%l:\ %trror:\ %m,
      \%Z%f:%l:\ %tarning:\ %m,
      \%f:%l:%c:\ %trror:\ %m,
      \%f:%l:%c:\ %tarning:\ %m,
      \%f:%l:%c:\ %tote:\ %m,
      \%f:%l:\ %trror:\ %m,
      \%f:%l:\ %tarning:\ %m,
      \%f:%l:\ %tote:\ %m,
      \%-G%.%#

let &cpo = s:cpo_save
unlet s:cpo_save
