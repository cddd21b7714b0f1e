" Checks the Vim syntax file against the annotated samples that the TextMate
" grammar is tested with: every assertion's innermost scope names the Vim
" group expected at its columns.  Then every example and library file must
" be detected as VELDRIN and highlighted without an error message.
"
" Usage: vim -Nu NONE -i NONE -n -es --cmd "let g:root = 'SOURCE_DIR'" -S syntax_test.vim
let s:failures = []

let &runtimepath = g:root . '/editors/vim,' . &runtimepath
filetype on
syntax on

" The innermost TextMate scope of an assertion, without its language
" suffix, and the Vim group that stands for it.  Scopes missing here (the
" comma between operands) are not checked.
let s:groups = {
      \ 'entity.name.label': 'veldrinLabel',
      \ 'punctuation.separator.label': 'veldrinLabel',
      \ 'keyword.other.mnemonic': 'veldrinMnemonic',
      \ 'keyword.other.mnemonic.alias': 'veldrinAlias',
      \ 'variable.other.reference': 'veldrinReference',
      \ 'keyword.operator.indirect': 'veldrinIndirect',
      \ 'comment.line.semicolon': 'veldrinComment',
      \ 'constant.numeric.decimal': 'veldrinNumber',
      \ 'keyword.operator.comparison': 'veldrinComparison',
      \ 'string.quoted.double': 'veldrinString',
      \ 'punctuation.definition.string.begin': 'veldrinString',
      \ 'punctuation.definition.string.end': 'veldrinString',
      \ 'string.quoted.single': 'veldrinChar',
      \ 'keyword.other.eval': 'veldrinEval',
      \ 'punctuation.section.expression.begin': 'veldrinEval',
      \ 'punctuation.section.expression.end': 'veldrinEval',
      \ 'punctuation.section.group.begin': 'veldrinExprParen',
      \ 'punctuation.section.group.end': 'veldrinExprParen',
      \ 'variable.other.label': 'veldrinExprName',
      \ 'keyword.operator.arithmetic': 'veldrinExprOp',
      \ 'keyword.control.directive.include': 'veldrinInclude',
      \ 'string.unquoted.path': 'veldrinInclude',
      \ 'punctuation.definition.path.end': 'veldrinInclude',
      \ 'comment.line.ignored': 'veldrinIgnored',
      \ 'keyword.control.directive.define': 'veldrinDefine',
      \ 'entity.name.function.macro': 'veldrinMacroName',
      \ 'entity.name.function.macro.call': 'veldrinMacroCall',
      \ 'variable.parameter.macro': 'veldrinArgument',
      \ 'keyword.operator.quote': 'veldrinArgument',
      \ 'constant.character.escape': 'veldrinEscape',
      \ 'keyword.control.directive.conditional': 'veldrinCondition',
      \ 'keyword.operator.logical': 'veldrinCondition',
      \ 'variable.other.environment': 'veldrinCondition',
      \ 'keyword.control.directive.value': 'veldrinValue',
      \ 'invalid.illegal.directive': 'veldrinBadDirective',
      \ }

function! s:CheckSample(path) abort
  execute 'silent edit ' . fnameescape(a:path)
  set filetype=veldrin
  let source = 0
  for lnum in range(2, line('$'))
    let text = getline(lnum)
    let carets = matchlist(text, '^;\( *\)\(\^\+\) \(.*\)$')
    let arrow = matchlist(text, '^; <\(-\+\) \(.*\)$')
    if empty(carets) && empty(arrow)
      let source = lnum
      continue
    endif
    if empty(carets)
      let [first, width, scopes] = [0, len(arrow[1]), arrow[2]]
    else
      let [first, width, scopes] = [len(carets[1]) + 1, len(carets[2]), carets[3]]
    endif
    let scope = substitute(split(scopes)[-1], '\.veldrin$', '', '')
    if !has_key(s:groups, scope)
      continue
    endif
    for col in range(first + 1, first + width)
      let group = synIDattr(synID(source, col, 1), 'name')
      if group !=# s:groups[scope]
        call add(s:failures, printf('%s:%d:%d: %s expected for %s, found %s',
              \ a:path, source, col, s:groups[scope], scope, group ==# '' ? 'nothing' : group))
      endif
    endfor
  endfor
endfunction

for s:sample in glob(g:root . '/tests/editors/vscode/*.vasm', 0, 1)
  call s:CheckSample(s:sample)
endfor

for s:file in glob(g:root . '/examples/*.asm', 0, 1) + glob(g:root . '/lib/*.inc', 0, 1)
  let v:errmsg = ''
  execute 'silent edit ' . fnameescape(s:file)
  if &filetype !=# 'veldrin'
    call add(s:failures, s:file . ': detected as "' . &filetype . '", not as veldrin')
  endif
  " Asking for the group of every cell runs the highlighting over the file.
  for s:lnum in range(1, line('$'))
    call synID(s:lnum, 1, 1)
  endfor
  if v:errmsg !=# ''
    call add(s:failures, s:file . ': ' . v:errmsg)
  endif
endfor

if empty(s:failures)
  qall!
endif
call writefile(s:failures, '/dev/stderr')
cquit!
