#include "kelvoran/codes/evs.h"

#include <algorithm>

namespace kelvoran {

// clang-format off
const std::string_view EVS_HIERARCHY_SOURCE = R"(1 VÄLISRAJATISED
11
111
115
117
118

12
121
122
123
128

13
131
138

14
141
142
143
144
145
146
147
148

15
151
152
153
154
155
156
157
158

16
161
162
163

17
171
172
173
174
175
176
178

18
181
182
183
184
185

2 ALUSED JA VUNDAMENDID
21
211
212
213
214
215
217

22
221
222
223
224
225
227

23
231
232
233
234
235
236
237

24
241
242
243
244
245
247
248

27

3 KANDETARINDID
31
311
313
315

32
321
322
323
324
325
326
327
328

33
332
333
335
336
337

34
342
343
345
346

38

4 FASSAADIELEMENDID JA KATUSED
41
411
412
413
414
415
416
417

42
421
422
423
426
427

43
431
432
433
434
436
437

46
461
462
463
464
465
466
467

47
471
472
473
475
476

48
482
483
484
485
486
487
488

5 RUUMITARINDID JA PINNAKATTED
51
511
512
513
514
515
516
517
518

52
521
522
523
524
525
526

53
531
532
533
534
535
536
537
538

54
541
543
544
546
547

55
551
552
553
554
555
556
558

56
561
562
563
564
565
566
567
568

57

6 SISUSTUS, INVENTAR, SEADMED
61

62

63

64

65
651
652
653
655
656
657

66
661
662
663

68

7 TEHNOSÜSTEEMID
70
701
7011

71
711
712
713

72
721
722
723
724
725
726
727

73
731
732
733
734
735

74
741
742
743
744
745
746
747

75
751
752
753
754

76
761
762

8 EHITUSPLATSI KORRALDUSKULUD
81
811
812
813
814
815
816
817
818

82
821
822
823
824
825

83
831
832
833
834
835

84

85

86
861
862
863
864
865

87
871
872
873
874

9 EHITUSPLATSI ÜLDKULUD
91
911
912
913
914
915
916
917
918

92
921
922
923
924
925

94
941
942
943
944

96
961
962
963
964
967
)";
// clang-format on

CodeTreePair build_evs_tree_from_text(const QString& source)
{
    CodeTreePair result;
    for (const QString& raw_line : source.split(u'\n')) {
        const QString line = raw_line.trimmed();
        if (line.isEmpty() || !line.at(0).isDigit())
            continue;
        auto [code, name] = split_code_line(line);
        auto node = std::make_shared<CodeTreeNode>();
        node->code = code;
        node->name = name;
        result.lookup.assign(code, node);
        QString parent = code.chopped(1);
        while (!parent.isEmpty() && !result.lookup.contains(parent))
            parent.chop(1);
        if (parent.isEmpty())
            result.tree.assign(code, std::move(node));
        else
            result.lookup.find(parent)->children.assign(code, std::move(node));
    }
    return result;
}

CodeTreePair build_evs_tree()
{
    return build_evs_tree_from_text(
        QString::fromUtf8(EVS_HIERARCHY_SOURCE.data(), static_cast<qsizetype>(EVS_HIERARCHY_SOURCE.size())));
}

QString evs_parent_code(const QString& code)
{
    const QString trimmed = code.trimmed();
    return trimmed.size() <= 1 ? QString() : trimmed.chopped(1);
}

QStringList evs_chain_codes(const QString& code, const CodeMap& lookup)
{
    qsizetype digits = 0;
    while (digits < code.size() && code.at(digits).isDigit())
        ++digits;
    const QString run = code.left(digits);
    QStringList chain;
    if (lookup.contains(run)) {
        for (qsizetype length = 1; length <= run.size(); ++length) {
            if (lookup.contains(run.left(length)))
                chain.append(run.left(length));
        }
        return chain;
    }
    for (qsizetype length = 1; length <= std::min<qsizetype>(4, run.size()); ++length)
        chain.append(run.left(length));
    return chain;
}

} // namespace kelvoran
